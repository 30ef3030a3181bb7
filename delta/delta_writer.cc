// Makes a delta with our generator (delta/delta_generator.h) or the
// library's, through the driver's own handles, and writes it in the
// "%XDZ004%" container; delta/delta_jobs.cc runs it in a process of its own.
#include "delta/delta_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include <libdeflate.h>

#include "delta/delta_file.h"
#include "delta/delta_generator.h"
#include "delta/diagnostics.h"

namespace deltaup::delta {

bool WriteAll(int fd, const void* bytes, size_t count) {
  const char* p = static_cast<const char*>(bytes);
  while (count > 0) {
    ssize_t n = write(fd, p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

namespace {

void PutBigEndian(guint8* out, uint32_t value) {
  out[0] = guint8(value >> 24);
  out[1] = guint8(value >> 16);
  out[2] = guint8(value >> 8);
  out[3] = guint8(value);
}

// The generator keeps pages of its inputs mapped while it indexes and
// matches them, so its handles keep every page.
void KeepEveryPage(DeltaSourceHandle* fh) { fh->page_limit = 0x7FFFFFFF; }

// The library's generator gives up, silently, on inputs of 2 GiB or more.
bool TooLargeForTheLibrary(const DeltaSourceHandle* fh, const char* path) {
  if (fh->file_length < 0x80000000u) return false;
  DeltaError("%s: files of 2 GiB or more are beyond the delta library\n", path);
  return true;
}

// The format's sizes are 32-bit: a file of 4 GiB or more cannot be told.
bool TooLargeForTheFormat(const DeltaSourceHandle* fh, const char* path) {
  struct stat st;
  if (fstat(fh->fd, &st) != 0 || uint64_t(st.st_size) <= 0xFFFFFFFFu) return false;
  DeltaError("%s: files of 4 GiB or more are beyond the delta format\n", path);
  return true;
}

bool WriteHeader(int fd, uint32_t flags, const char* from_name, const char* to_name,
                 const char* delta_path) {
  size_t from_len = strlen(from_name);
  size_t to_len = strlen(to_name);
  if (from_len > 0x7FFF || to_len > 0x7FFF) {
    DeltaError("%s: file names too long for a delta header\n", delta_path);
    return false;
  }
  guint8 header[kDeltaHeaderBytes] = {};
  memcpy(header, kDeltaMagic1_1, 8);
  PutBigEndian(header + 8, flags);
  PutBigEndian(header + 12, uint32_t(from_len << 16 | to_len));
  if (!WriteAll(fd, header, sizeof header) || !WriteAll(fd, from_name, from_len) ||
      !WriteAll(fd, to_name, to_len)) {
    DeltaError("write %s failed: %s\n", delta_path, g_strerror(errno));
    return false;
  }
  return true;
}

// A gzip write handle appending to fd, in the context of the handles it is
// made from; the caller finishes it.
DeltaWriteHandle* OpenGzipSegment(ApplyContext* context, int fd, const char* delta_path) {
  int copy = dup(fd);
  if (copy < 0) {
    DeltaError("dup %s failed: %s\n", delta_path, g_strerror(errno));
    return nullptr;
  }
  DeltaWriteHandle* out = OpenWriteHandle(context, copy, delta_path);
  if (out == nullptr) {
    close(copy);
    return nullptr;
  }
  if (CompressOutput(out) < 0) {
    FinishWrite(out);
    g_free(out);
    return nullptr;
  }
  return out;
}

bool WriteDataSegment(int fd, DeltaSourceHandle* from, DeltaSourceHandle* to,
                      const char* delta_path, XdeltaControl** control) {
  DeltaWriteHandle* data = OpenGzipSegment(from->context, fd, delta_path);
  if (data == nullptr) return false;
  XdeltaGenerator* generator = xdp_generator_new();
  XdeltaSource* source = xdp_source_new(from->name, AsFileHandle(from), nullptr, nullptr);
  if (source != nullptr) {
    xdp_source_add(generator, source);
    *control = xdp_generate_delta(generator, AsFileHandle(to), nullptr, AsFileHandle(data));
  }
  bool finished = FinishWrite(data);
  g_free(data);
  if (source == nullptr || *control == nullptr)
    DeltaError("%s: the delta library could not make the delta\n", delta_path);
  return source != nullptr && *control != nullptr && finished;
}

// Where the control segment is to start: the end of what fd holds.
bool ControlOffsetOf(int fd, const char* delta_path, off_t* control_offset) {
  *control_offset = lseek(fd, 0, SEEK_END);
  if (*control_offset < 0 || *control_offset > 0xFFFFFFF0) {
    DeltaError("%s: delta too large\n", delta_path);
    return false;
  }
  return true;
}

bool WriteTail(int fd, off_t control_offset, const char* delta_path) {
  if (lseek(fd, 0, SEEK_END) > 0xFFFFFFFF - off_t{kDeltaTailBytes}) {
    DeltaError("%s: delta too large\n", delta_path);
    return false;
  }
  guint8 tail[kDeltaTailBytes];
  PutBigEndian(tail, static_cast<uint32_t>(control_offset));
  memcpy(tail + 4, kDeltaMagic1_1, 8);
  if (!WriteAll(fd, tail, sizeof tail)) {
    DeltaError("write %s failed: %s\n", delta_path, g_strerror(errno));
    return false;
  }
  return true;
}

bool WriteControlAndTail(ApplyContext* context, int fd, XdeltaControl* control,
                         const char* delta_path) {
  off_t control_offset = 0;
  if (!ControlOffsetOf(fd, delta_path, &control_offset)) return false;
  DeltaWriteHandle* out = OpenGzipSegment(context, fd, delta_path);
  if (out == nullptr) return false;
  bool written = xdp_control_write(control, AsFileHandle(out));
  bool finished = FinishWrite(out);
  g_free(out);
  return written && finished && WriteTail(fd, control_offset, delta_path);
}

bool WriteSegment(int fd, const std::vector<uint8_t>& member, const char* delta_path) {
  if (WriteAll(fd, member.data(), member.size())) return true;
  DeltaError("write %s failed: %s\n", delta_path, g_strerror(errno));
  return false;
}

// Our generator's delta: its two members between the header and the tail.
bool WriteOwnDelta(int fd, uint32_t flags, DeltaSourceHandle* from, DeltaSourceHandle* to,
                   const char* delta_path, const char* from_name, const char* to_name,
                   DeltaWriteInfo* info) {
  deltaup::GeneratedDelta made;
  std::string error;
  if (!deltaup::GenerateDelta(from->fd, from->file_length, to->fd, to->file_length, from_name,
                              &made, &error)) {
    DeltaError("%s: %s\n", delta_path, error.c_str());
    return false;
  }
  off_t control_offset = 0;
  if (!WriteHeader(fd, flags, from_name, to_name, delta_path) ||
      !WriteSegment(fd, made.data_member, delta_path) ||
      !ControlOffsetOf(fd, delta_path, &control_offset) ||
      !WriteSegment(fd, made.control_member, delta_path) ||
      !WriteTail(fd, control_offset, delta_path))
    return false;
  info->from_length = from->file_length;
  info->to_length = made.to_length;
  info->instruction_count = made.instruction_count;
  memcpy(info->to_md5, made.to_md5, 16);
  return true;
}

// The CRC-32 of a source handle's bytes (zlib's values, with libdeflate's
// faster code), read page by page; the pages stay resident when the handle
// keeps every page.
bool CrcOfPages(DeltaSourceHandle* fh, uint32_t* crc) {
  FileHandle* handle = AsFileHandle(fh);
  uint32_t running = 0;
  for (guint pgno = 0; pgno <= static_cast<guint>(PagedPages(handle)); ++pgno) {
    const guint8* page = nullptr;
    gssize size = PagedMapPage(handle, pgno, &page);
    if (size < 0) return false;
    running = libdeflate_crc32(running, page, static_cast<size_t>(size));
    PagedUnmapPage(handle, pgno, &page);
  }
  *crc = running;
  return true;
}

// The CRC-32 of the from file as stored. Taken from the pages the generator
// is about to read, so that it costs no second read and describes the very
// bytes the delta starts from; an expanded gzip file is read once more as
// it is.
bool StoredCrc(DeltaSourceHandle* from, gboolean from_compressed, const char* from_path,
               uint32_t* crc) {
  if (!from_compressed) return CrcOfPages(from, crc);
  DeltaSourceHandle* raw = OpenRawSourceHandle(from->context, from_path);
  bool ok = raw != nullptr && CrcOfPages(raw, crc);
  if (raw != nullptr) ReleaseReadHandle(raw);
  FreeHandle(raw);
  return ok;
}

// Runs in the child: the whole delta into fd.
bool GenerateWith(int fd, DeltaGeneratorKind generator, DeltaSourceHandle* from,
                  gboolean from_compressed, const char* from_path, DeltaSourceHandle* to,
                  const char* delta_path, const char* from_name, const char* to_name,
                  DeltaWriteInfo* info) {
  uint32_t flags = kSegmentsCompressedFlag;
  if (from_compressed) flags |= kFromCompressedFlag;
  if (TooLargeForTheFormat(from, from->name) || TooLargeForTheFormat(to, to->name))
    return false;
  if (generator == DeltaGeneratorKind::Own) {
    return StoredCrc(from, from_compressed, from_path, &info->from_crc) &&
           WriteOwnDelta(fd, flags, from, to, delta_path, from_name, to_name, info);
  }
  if (TooLargeForTheLibrary(from, from->name) || TooLargeForTheLibrary(to, to->name)) return false;
  KeepEveryPage(from);
  KeepEveryPage(to);
  if (!StoredCrc(from, from_compressed, from_path, &info->from_crc)) return false;
  XdeltaControl* control = nullptr;
  if (!WriteHeader(fd, flags, from_name, to_name, delta_path) ||
      !WriteDataSegment(fd, from, to, delta_path, &control) ||
      !WriteControlAndTail(from->context, fd, control, delta_path))
    return false;
  info->from_length = from->file_length;
  info->to_length = control->to_len;
  info->instruction_count = control->inst_len;
  memcpy(info->to_md5, control->to_md5, 16);
  return true;
}

}  // namespace

// The handles are released before it returns: the child it runs in ends
// with _exit, and an expanded gzip input's temporary copy would stay.
bool GenerateDeltaInto(int fd, DeltaGeneratorKind generator, const char* from_path,
                       const char* to_path, const char* delta_path, const char* from_name,
                       const char* to_name, DeltaWriteInfo* info) {
  InitDeltaDriver();
  ApplyContext context;
  // The applying side expands a gzip source before it applies, so the
  // delta is made against the expanded bytes and says so in its flags.
  gboolean from_compressed = FALSE;
  DeltaSourceHandle* from = OpenSourceHandle(&context, from_path, &from_compressed);
  // The new file is taken as it is: its bytes are what the delta reproduces.
  DeltaSourceHandle* to = from != nullptr ? OpenRawSourceHandle(&context, to_path) : nullptr;
  bool ok = to != nullptr && GenerateWith(fd, generator, from, from_compressed, from_path, to,
                                          delta_path, from_name, to_name, info);
  for (DeltaSourceHandle* fh : {from, to}) {
    if (fh != nullptr) ReleaseReadHandle(fh);
  }
  return ok;
}

}  // namespace deltaup::delta
