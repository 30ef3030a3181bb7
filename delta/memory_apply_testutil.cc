/*
 * Runs xdp_apply_delta with its sources and output held in memory. ApplyWithLibrary splits the
 * delta into control and data segments, parses the control through one handle, points each source
 * at the data segment or the old bytes, and collects what the library writes to an output handle.
 * The library reaches the bytes through kMemoryOps, whose functions cast the FileHandle they are
 * given back to the MemoryHandle around it.
 */
#include "delta/memory_apply_testutil.h"

#include <algorithm>
#include <cstring>

#include "delta/delta_testutil.h"
#include "delta/md5.h"

namespace {

const guint kMemoryPageBytes = 4096;

// A handle that reads bytes held in memory, or collects what is written.
struct MemoryHandle {
  FileHandle base;  // must stay the first field
  std::string bytes;
  size_t read_at = 0;
};

// Valid only for the base of a MemoryHandle: as the first field it has the same address as the
// whole.
MemoryHandle* Memory(FileHandle* fh) { return reinterpret_cast<MemoryHandle*>(fh); }

gssize MemoryLength(FileHandle* fh) { return static_cast<gssize>(Memory(fh)->bytes.size()); }
// The number of the last page, as the library expects.
gssize MemoryPages(FileHandle* fh) { return MemoryLength(fh) / kMemoryPageBytes; }
gssize MemoryPageSize(FileHandle*) { return kMemoryPageBytes; }

// Pages point straight into bytes, so a mapping lasts only until bytes changes. With 4096 bytes
// held, page 0 gives 4096, page 1 starts exactly at the end and gives 0, and page 2 gives -1.
gssize MemoryMapPage(FileHandle* fh, guint pgno, const guint8** mem) {
  const std::string& bytes = Memory(fh)->bytes;
  size_t start = size_t{pgno} * kMemoryPageBytes;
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
  DeltaMd5Ctx ctx;
  delta_md5_init(&ctx);
  const std::string& bytes = Memory(fh)->bytes;
  delta_md5_update(&ctx, reinterpret_cast<const guint8*>(bytes.data()), bytes.size());
  delta_md5_final(digest, &ctx);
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
  // Added in 64 bits: in 32, offset 0xFFFFFFFF with length 2 would wrap to 1 and pass.
  if (uint64_t{offset} + length > bytes.size()) return FALSE;
  Memory(to)->bytes.append(bytes, offset, length);
  return TRUE;
}

gssize MemoryRead(FileHandle* fh, guint8* bytes, gsize count) {
  MemoryHandle* memory = Memory(fh);
  // Gives fewer bytes near the end and 0 at it; read_at never passes the size, so the subtraction
  // cannot wrap.
  size_t n = std::min(count, memory->bytes.size() - memory->read_at);
  memcpy(bytes, memory->bytes.data() + memory->read_at, n);
  memory->read_at += n;
  return static_cast<gssize>(n);
}

// Big-endian: 00 00 01 02 gives 258.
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

// Filled by position, so the order must follow the fields of HandleFuncTable.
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

}  // namespace

bool ApplyWithLibrary(const std::string& delta_bytes, const std::string& old_bytes,
                      std::string* new_bytes) {
  DeltaImage image = SplitDeltaBytes(delta_bytes);
  MemoryHandle* control_in = NewMemory(image.control);
  XdeltaControl* control = xdp_control_read(&control_in->base);
  delete control_in;
  // new_bytes is left as it was when the control is refused.
  if (control == nullptr) return false;
  MemoryHandle* data = NewMemory(image.data);
  MemoryHandle* old = NewMemory(old_bytes);
  MemoryHandle* out = NewMemory("");
  for (guint i = 0; i < control->source_info_len; ++i)
    control->source_info[i]->in = control->source_info[i]->isdata ? &data->base : &old->base;
  // A failed apply still leaves in new_bytes whatever was written before the failure.
  bool applied = xdp_apply_delta(control, &out->base);
  *new_bytes = out->bytes;
  // The control's sources point into data and old, so it goes before them.
  xdp_control_free(control);
  delete data;
  delete old;
  delete out;
  return applied;
}
