/*
 * Applies a delta held in memory to old bytes held in memory, by running the library's own control
 * reader and apply over handles backed by strings. The delta is first cut into patch data and
 * control, each inflated when the header's flag says so. The control is then parsed through one
 * handle, its sources are pointed at the data or old handle, and the output collects in a last
 * one. Sources can only be set once the control is parsed, and their handles must live until the
 * apply returns.
 */
#include "delta/memory_apply.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "delta/delta_file.h"
#include "delta/md5.h"

namespace deltaup::delta {

namespace {

const guint kMemoryPageBytes = 4096;

// A handle that reads bytes held in memory, or collects what is written.
struct MemoryHandle {
  FileHandle base;  // must stay the first field
  std::string bytes;
  size_t read_at = 0;
};

// Valid only for handles made by NewMemory, since the cast relies on base lying at offset 0.
MemoryHandle* Memory(FileHandle* fh) { return reinterpret_cast<MemoryHandle*>(fh); }

gssize MemoryLength(FileHandle* fh) { return static_cast<gssize>(Memory(fh)->bytes.size()); }
// The number of the last page, as the library expects.
gssize MemoryPages(FileHandle* fh) { return MemoryLength(fh) / kMemoryPageBytes; }
gssize MemoryPageSize(FileHandle*) { return kMemoryPageBytes; }

// The page is a pointer into the string itself, so a later append to the same handle may leave it
// dangling.
gssize MemoryMapPage(FileHandle* fh, guint pgno, const guint8** mem) {
  const std::string& bytes = Memory(fh)->bytes;
  size_t start = size_t{pgno} * kMemoryPageBytes;
  // A start equal to the size is a valid empty page: 8192 bytes give last page 2, which starts at
  // 8192 and maps 0 bytes.
  if (start > bytes.size()) return -1;
  *mem = reinterpret_cast<const guint8*>(bytes.data()) + start;
  return static_cast<gssize>(std::min<size_t>(kMemoryPageBytes, bytes.size() - start));
}

gboolean MemoryUnmapPage(FileHandle*, guint, const guint8** mem) {
  *mem = nullptr;
  return TRUE;
}

// The library frees the digest it is given.
const guint8* MemoryChecksum(FileHandle* fh) {
  guint8* digest = static_cast<guint8*>(g_malloc(16));
  Md5Context ctx;
  Md5Init(&ctx);
  const std::string& bytes = Memory(fh)->bytes;
  Md5Update(&ctx, reinterpret_cast<const guint8*>(bytes.data()), bytes.size());
  Md5Final(digest, &ctx);
  return digest;
}

gboolean MemoryClose(FileHandle*, gint) { return TRUE; }

gboolean MemoryWrite(FileHandle* fh, const guint8* bytes, gsize count) {
  Memory(fh)->bytes.append(reinterpret_cast<const char*>(bytes), count);
  return TRUE;
}

// A copy must lie within the source: a reader that takes what a range
// outside gives would hide a wrong delta.
gboolean MemoryCopy(FileHandle* from, FileHandle* to, guint offset, guint length) {
  const std::string& bytes = Memory(from)->bytes;
  // Widened to 64 bits, since offset 0xFFFFFFFF plus length 1 would wrap to 0 in 32 and pass.
  if (uint64_t{offset} + length > bytes.size()) return FALSE;
  Memory(to)->bytes.append(bytes, offset, length);
  return TRUE;
}

// Returns fewer bytes than asked near the end and 0 at it. read_at never passes the size, so the
// subtraction cannot wrap.
gssize MemoryRead(FileHandle* fh, guint8* bytes, gsize count) {
  MemoryHandle* memory = Memory(fh);
  size_t n = std::min(count, memory->bytes.size() - memory->read_at);
  memcpy(bytes, memory->bytes.data() + memory->read_at, n);
  memory->read_at += n;
  return static_cast<gssize>(n);
}

gboolean MemoryGetU32(FileHandle* fh, guint32* value) {
  guint8 bytes[4];
  if (MemoryRead(fh, bytes, 4) != 4) return FALSE;
  *value = guint32(bytes[0]) << 24 | guint32(bytes[1]) << 16 | guint32(bytes[2]) << 8 | bytes[3];
  return TRUE;
}

gboolean MemoryPutU32(FileHandle* fh, guint32 value) {
  const guint8 bytes[4] = {guint8(value >> 24), guint8(value >> 16), guint8(value >> 8),
                           guint8(value)};
  return MemoryWrite(fh, bytes, 4);
}

const gchar* MemoryName(FileHandle*) { return g_strdup("memory"); }

// The entries are matched by position, so their order must follow the fields of HandleFuncTable.
const HandleFuncTable kMemoryOps = {
    MemoryLength, MemoryPages,  MemoryPageSize, MemoryMapPage, MemoryUnmapPage,
    MemoryChecksum, MemoryClose, MemoryWrite,   MemoryCopy,    MemoryGetU32,
    MemoryPutU32,  MemoryRead,   MemoryName,
};

MemoryHandle* NewMemory(const std::string& bytes) {
  MemoryHandle* memory = new MemoryHandle;
  memory->base.table = &kMemoryOps;
  memory->bytes = bytes;
  return memory;
}

// Each byte goes through uint8_t first, or a signed char of 0x80 would spread its sign over the
// higher bytes. The caller ensures that at + 3 is in range.
uint32_t BigEndianAt(const std::string& bytes, size_t at) {
  return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
         uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
}

bool Gunzip(const std::string& member, std::string* bytes) {
  z_stream stream = {};
  // 31 is 15 for the largest window plus 16 to accept only a gzip wrapper.
  if (inflateInit2(&stream, 31) != Z_OK) return false;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.data()));
  stream.avail_in = static_cast<uInt>(member.size());
  int result = Z_OK;
  char piece[1 << 16];
  bytes->clear();
  // A stream cut short also ends the loop: with no input left, inflate returns Z_BUF_ERROR, not
  // Z_OK.
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(piece);
    stream.avail_out = sizeof piece;
    result = inflate(&stream, Z_NO_FLUSH);
    bytes->append(piece, sizeof piece - stream.avail_out);
  }
  inflateEnd(&stream);
  return result == Z_STREAM_END;
}

// The patch data and the control of a delta file's bytes.
bool SplitSegments(const std::string& delta, std::string* data, std::string* control) {
  const size_t tail = kDeltaTailBytes;
  // The size is tested first, so that subtracting the tail below cannot wrap. The last 8 bytes
  // must repeat the first 8.
  if (delta.size() < kDeltaHeaderBytes + tail ||
      delta.compare(delta.size() - 8, 8, delta, 0, 8) != 0)
    return false;
  // Two 16-bit lengths share this word: 0x00050007 puts the data 5 + 7 = 12 bytes past the header.
  uint32_t names = BigEndianAt(delta, 12);
  size_t data_offset = kDeltaHeaderBytes + (names >> 16) + (names & 0xFFFF);
  size_t control_offset = BigEndianAt(delta, delta.size() - tail);
  if (data_offset > control_offset || control_offset > delta.size() - tail) return false;
  *data = delta.substr(data_offset, control_offset - data_offset);
  *control = delta.substr(control_offset, delta.size() - tail - control_offset);
  if (!(BigEndianAt(delta, 8) & kSegmentsCompressedFlag)) return true;
  // Gunzip clears its output before it inflates, so the input has to be a separate copy.
  std::string member = *data;
  if (!Gunzip(member, data)) return false;
  member = *control;
  return Gunzip(member, control);
}

}  // namespace

// When the split or the control fails, new_bytes is left untouched; when the apply fails, it holds
// whatever was written by then.
bool ApplyWithLibrary(const std::string& delta_bytes, const std::string& old_bytes,
                      std::string* new_bytes) {
  std::string data_bytes;
  std::string control_bytes;
  if (!SplitSegments(delta_bytes, &data_bytes, &control_bytes)) return false;
  MemoryHandle* control_in = NewMemory(control_bytes);
  XdeltaControl* control = xdp_control_read(&control_in->base);
  delete control_in;
  if (control == nullptr) return false;
  MemoryHandle* data = NewMemory(data_bytes);
  MemoryHandle* old = NewMemory(old_bytes);
  MemoryHandle* out = NewMemory("");
  for (guint i = 0; i < control->source_info_len; ++i)
    control->source_info[i]->in = control->source_info[i]->isdata ? &data->base : &old->base;
  bool applied = xdp_apply_delta(control, &out->base);
  *new_bytes = out->bytes;
  xdp_control_free(control);
  delete data;
  delete old;
  delete out;
  return applied;
}

}  // namespace deltaup::delta
