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

bool write_all(int fd, const void* bytes, size_t count) {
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

void put_big_endian(guint8* out, uint32_t value) {
  out[0] = guint8(value >> 24);
  out[1] = guint8(value >> 16);
  out[2] = guint8(value >> 8);
  out[3] = guint8(value);
}

// The generator keeps pages of its inputs mapped while it indexes and
// matches them, so its handles keep every page.
void keep_every_page(DeltaSourceHandle* fh) { fh->page_limit = 0x7FFFFFFF; }

// The library's generator gives up, silently, on inputs of 2 GiB or more.
bool too_large_for_the_library(const DeltaSourceHandle* fh, const char* path) {
  if (fh->file_length < 0x80000000u) return false;
  delta_error("%s: files of 2 GiB or more are beyond the delta library\n", path);
  return true;
}

// The format's sizes are 32-bit: a file of 4 GiB or more cannot be told.
bool too_large_for_the_format(const DeltaSourceHandle* fh, const char* path) {
  struct stat st;
  if (fstat(fh->fd, &st) != 0 || uint64_t(st.st_size) <= 0xFFFFFFFFu) return false;
  delta_error("%s: files of 4 GiB or more are beyond the delta format\n", path);
  return true;
}

bool write_header(int fd, uint32_t flags, const char* from_name, const char* to_name,
                  const char* delta_path) {
  size_t from_len = strlen(from_name);
  size_t to_len = strlen(to_name);
  if (from_len > 0x7FFF || to_len > 0x7FFF) {
    delta_error("%s: file names too long for a delta header\n", delta_path);
    return false;
  }
  guint8 header[DELTA_HEADER_BYTES] = {};
  memcpy(header, DELTA_MAGIC_1_1, 8);
  put_big_endian(header + 8, flags);
  put_big_endian(header + 12, uint32_t(from_len << 16 | to_len));
  if (!write_all(fd, header, sizeof header) || !write_all(fd, from_name, from_len) ||
      !write_all(fd, to_name, to_len)) {
    delta_error("write %s failed: %s\n", delta_path, g_strerror(errno));
    return false;
  }
  return true;
}

// A gzip write handle appending to fd, in the context of the handles it is
// made from; the caller finishes it.
DeltaWriteHandle* open_gzip_segment(ApplyContext* context, int fd, const char* delta_path) {
  int copy = dup(fd);
  if (copy < 0) {
    delta_error("dup %s failed: %s\n", delta_path, g_strerror(errno));
    return nullptr;
  }
  DeltaWriteHandle* out = open_write_handle(context, copy, delta_path);
  if (out == nullptr) {
    close(copy);
    return nullptr;
  }
  if (compress_output(out) < 0) {
    finish_write(out);
    g_free(out);
    return nullptr;
  }
  return out;
}

bool write_data_segment(int fd, DeltaSourceHandle* from, DeltaSourceHandle* to,
                        const char* delta_path, XdeltaControl** control) {
  DeltaWriteHandle* data = open_gzip_segment(from->context, fd, delta_path);
  if (data == nullptr) return false;
  XdeltaGenerator* generator = xdp_generator_new();
  XdeltaSource* source = xdp_source_new(from->name, as_file_handle(from), nullptr, nullptr);
  if (source != nullptr) {
    xdp_source_add(generator, source);
    *control = xdp_generate_delta(generator, as_file_handle(to), nullptr, as_file_handle(data));
  }
  bool finished = finish_write(data);
  g_free(data);
  if (source == nullptr || *control == nullptr)
    delta_error("%s: the delta library could not make the delta\n", delta_path);
  return source != nullptr && *control != nullptr && finished;
}

// Where the control segment is to start: the end of what fd holds.
bool control_offset_of(int fd, const char* delta_path, off_t* control_offset) {
  *control_offset = lseek(fd, 0, SEEK_END);
  if (*control_offset < 0 || *control_offset > 0xFFFFFFF0) {
    delta_error("%s: delta too large\n", delta_path);
    return false;
  }
  return true;
}

bool write_tail(int fd, off_t control_offset, const char* delta_path) {
  if (lseek(fd, 0, SEEK_END) > 0xFFFFFFFF - off_t{DELTA_TAIL_BYTES}) {
    delta_error("%s: delta too large\n", delta_path);
    return false;
  }
  guint8 tail[DELTA_TAIL_BYTES];
  put_big_endian(tail, static_cast<uint32_t>(control_offset));
  memcpy(tail + 4, DELTA_MAGIC_1_1, 8);
  if (!write_all(fd, tail, sizeof tail)) {
    delta_error("write %s failed: %s\n", delta_path, g_strerror(errno));
    return false;
  }
  return true;
}

bool write_control_and_tail(ApplyContext* context, int fd, XdeltaControl* control,
                            const char* delta_path) {
  off_t control_offset = 0;
  if (!control_offset_of(fd, delta_path, &control_offset)) return false;
  DeltaWriteHandle* out = open_gzip_segment(context, fd, delta_path);
  if (out == nullptr) return false;
  bool written = xdp_control_write(control, as_file_handle(out));
  bool finished = finish_write(out);
  g_free(out);
  return written && finished && write_tail(fd, control_offset, delta_path);
}

bool write_segment(int fd, const std::vector<uint8_t>& member, const char* delta_path) {
  if (write_all(fd, member.data(), member.size())) return true;
  delta_error("write %s failed: %s\n", delta_path, g_strerror(errno));
  return false;
}

// Our generator's delta: its two members between the header and the tail.
bool write_own_delta(int fd, uint32_t flags, DeltaSourceHandle* from, DeltaSourceHandle* to,
                     const char* delta_path, const char* from_name, const char* to_name,
                     DeltaWriteInfo* info) {
  deltaup::GeneratedDelta made;
  std::string error;
  if (!deltaup::GenerateDelta(from->fd, from->file_length, to->fd, to->file_length, from_name,
                              &made, &error)) {
    delta_error("%s: %s\n", delta_path, error.c_str());
    return false;
  }
  off_t control_offset = 0;
  if (!write_header(fd, flags, from_name, to_name, delta_path) ||
      !write_segment(fd, made.data_member, delta_path) ||
      !control_offset_of(fd, delta_path, &control_offset) ||
      !write_segment(fd, made.control_member, delta_path) ||
      !write_tail(fd, control_offset, delta_path))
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
bool crc_of_pages(DeltaSourceHandle* fh, uint32_t* crc) {
  FileHandle* handle = as_file_handle(fh);
  uint32_t running = 0;
  for (guint pgno = 0; pgno <= static_cast<guint>(paged_pages(handle)); ++pgno) {
    const guint8* page = nullptr;
    gssize size = paged_map_page(handle, pgno, &page);
    if (size < 0) return false;
    running = libdeflate_crc32(running, page, static_cast<size_t>(size));
    paged_unmap_page(handle, pgno, &page);
  }
  *crc = running;
  return true;
}

// The CRC-32 of the from file as stored. Taken from the pages the generator
// is about to read, so that it costs no second read and describes the very
// bytes the delta starts from; an expanded gzip file is read once more as
// it is.
bool stored_crc(DeltaSourceHandle* from, gboolean from_compressed, const char* from_path,
                uint32_t* crc) {
  if (!from_compressed) return crc_of_pages(from, crc);
  DeltaSourceHandle* raw = open_raw_source_handle(from->context, from_path);
  bool ok = raw != nullptr && crc_of_pages(raw, crc);
  if (raw != nullptr) release_read_handle(raw);
  free_handle(raw);
  return ok;
}

// Runs in the child: the whole delta into fd.
bool generate_with(int fd, DeltaGeneratorKind generator, DeltaSourceHandle* from,
                   gboolean from_compressed, const char* from_path, DeltaSourceHandle* to,
                   const char* delta_path, const char* from_name, const char* to_name,
                   DeltaWriteInfo* info) {
  uint32_t flags = SEGMENTS_COMPRESSED_FLAG;
  if (from_compressed) flags |= FROM_COMPRESSED_FLAG;
  if (too_large_for_the_format(from, from->name) || too_large_for_the_format(to, to->name))
    return false;
  if (generator == OWN_GENERATOR) {
    return stored_crc(from, from_compressed, from_path, &info->from_crc) &&
           write_own_delta(fd, flags, from, to, delta_path, from_name, to_name, info);
  }
  if (too_large_for_the_library(from, from->name) || too_large_for_the_library(to, to->name))
    return false;
  keep_every_page(from);
  keep_every_page(to);
  if (!stored_crc(from, from_compressed, from_path, &info->from_crc)) return false;
  XdeltaControl* control = nullptr;
  if (!write_header(fd, flags, from_name, to_name, delta_path) ||
      !write_data_segment(fd, from, to, delta_path, &control) ||
      !write_control_and_tail(from->context, fd, control, delta_path))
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
bool generate_delta_into(int fd, DeltaGeneratorKind generator, const char* from_path,
                         const char* to_path, const char* delta_path, const char* from_name,
                         const char* to_name, DeltaWriteInfo* info) {
  delta_driver_init();
  ApplyContext context;
  // The applying side expands a gzip source before it applies, so the
  // delta is made against the expanded bytes and says so in its flags.
  gboolean from_compressed = FALSE;
  DeltaSourceHandle* from = open_source_handle(&context, from_path, &from_compressed);
  // The new file is taken as it is: its bytes are what the delta reproduces.
  DeltaSourceHandle* to = from != nullptr ? open_raw_source_handle(&context, to_path) : nullptr;
  bool ok = to != nullptr && generate_with(fd, generator, from, from_compressed, from_path, to,
                                           delta_path, from_name, to_name, info);
  for (DeltaSourceHandle* fh : {from, to}) {
    if (fh != nullptr) release_read_handle(fh);
  }
  return ok;
}
