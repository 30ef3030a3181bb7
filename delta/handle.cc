#include "delta/handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "delta/diagnostics.h"
#include "delta/inflated_segment.h"
#include "delta/output_pipeline.h"

namespace {

FILE* in_file(DeltaReadHandle* fh) { return static_cast<FILE*>(fh->in_stream); }
gzFile out_gzip(DeltaWriteHandle* fh) { return static_cast<gzFile>(fh->out_stream); }

void feed_digest(DeltaFileHandle* fh, const guint8* bytes, size_t count) {
  if (!fh->context->no_verify) delta_md5_update(&fh->md5_ctx, bytes, count);
}

gboolean stdio_read(DeltaReadHandle* fh, guint8* bytes, size_t count) {
  errno = 0;
  return fread_unlocked(bytes, count, 1, in_file(fh)) == 1;
}

gboolean stdio_close_in(DeltaReadHandle* fh) { return fclose(in_file(fh)) == 0; }

OutputPipeline* out_pipeline(DeltaWriteHandle* fh) {
  return static_cast<OutputPipeline*>(fh->out_stream);
}

// The pipeline digests the bytes itself, on its own thread.
gboolean pipeline_write(DeltaWriteHandle* fh, const guint8* bytes, size_t count) {
  return output_pipeline_append(out_pipeline(fh), bytes, count, !fh->context->no_verify);
}

// The plain output.
gboolean stdio_write_progress(DeltaWriteHandle* fh, const guint8* bytes, size_t count) {
  fh->context->ReportProgress(count);
  return pipeline_write(fh, bytes, count);
}

gboolean stdio_close_out(DeltaWriteHandle* fh) { return output_pipeline_finish(out_pipeline(fh)); }

bool digested_by_pipeline(const DeltaWriteHandle* fh) {
  return fh->out_stream != nullptr && fh->out_write == stdio_write_progress;
}

gboolean gzip_write(DeltaWriteHandle* fh, const guint8* bytes, size_t count) {
  return gzwrite(out_gzip(fh), bytes, count) == static_cast<int>(count);
}

gboolean gzip_close_out(DeltaWriteHandle* fh) { return gzclose(out_gzip(fh)) == Z_OK; }

// A zeroed handle of the kind given.
template <typename Handle>
Handle* new_handle(ApplyContext* context, uint32_t type) {
  Handle* fh = g_new0(Handle, 1);
  fh->ops.table = &DeltaHandleOps;
  fh->context = context;
  fh->type = type;
  fh->fd = -1;
  return fh;
}

void finalize_digest(DeltaFileHandle* fh) {
  delta_md5_final(fh->digest, &fh->md5_ctx);
  delta_md5_init(&fh->md5_ctx);
}

}  // namespace

const guint8* copy_of_digest(const DeltaFileHandle* fh) {
  guint8* copy = static_cast<guint8*>(g_malloc(16));
  memcpy(copy, fh->digest, 16);
  return copy;
}

namespace {

// A handle of the kind given over a duplicate of fd, which the caller keeps.
template <typename Handle>
Handle* open_file_handle_fd(ApplyContext* context, uint32_t type, int fd, const char* name) {
  // The descriptor itself is examined, so the file checked is the file read.
  struct stat st;
  if (fstat(fd, &st) != 0) {
    delta_error("stat %s failed: %s\n", name, system_error_text());
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    delta_error("%s is not a regular file\n", name);
    return nullptr;
  }
  int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) {
    delta_error("dup %s failed: %s\n", name, system_error_text());
    return nullptr;
  }
  // The duplicate shares the caller's offset: reading starts at the start
  // (a staged delta has just been written through it).
  fcntl(own, F_SETFL, fcntl(own, F_GETFL) & ~O_NONBLOCK);
  if (lseek(own, 0, SEEK_SET) < 0) {
    delta_error("lseek %s failed: %s\n", name, system_error_text());
    close(own);
    return nullptr;
  }
  Handle* fh = new_handle<Handle>(context, type);
  fh->fd = own;
  fh->name = name;
  fh->file_length = static_cast<uint32_t>(st.st_size);
  fh->seg_end = fh->file_length;
  return fh;
}

// Non-blocking, so that a FIFO planted at the name cannot stall the open.
int open_for_handle(const char* path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) delta_error("open %s failed: %s\n", path, system_error_text());
  return fd;
}

template <typename Handle>
Handle* open_file_handle(ApplyContext* context, uint32_t type, const char* path_to_open,
                         const char* name) {
  int fd = open_for_handle(path_to_open);
  if (fd < 0) return nullptr;
  Handle* fh = open_file_handle_fd<Handle>(context, type, fd, name);
  close(fd);
  return fh;
}

// Opens an input that may be a gzip file as a whole; such a file is
// expanded into a temporary file, which the handle reads and removes. The
// caller keeps fd; the handle reads a duplicate of it.
template <typename Handle>
Handle* open_maybe_compressed_fd(ApplyContext* context, uint32_t type, int fd, const char* name,
                                 gboolean* compressed) {
  Handle* fh = open_file_handle_fd<Handle>(context, type, fd, name);
  if (fh == nullptr) return nullptr;
  guint8 magic[2];
  const bool is_gzip = pread(fh->fd, magic, 2, 0) == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
  if (compressed != nullptr) *compressed = is_gzip;
  if (!is_gzip) return fh;
  char* temp = uncompress_fd_to_temp(context, fh->fd, name);
  release_read_handle(fh);
  free_handle(fh);
  if (temp == nullptr) return nullptr;
  fh = open_file_handle<Handle>(context, type, temp, name);
  if (fh == nullptr) {
    unlink(temp);
    g_free(temp);
    return nullptr;
  }
  fh->cleanup_name = temp;
  return fh;
}

template <typename Handle>
Handle* open_maybe_compressed(ApplyContext* context, uint32_t type, const char* path,
                              gboolean* compressed) {
  int fd = open_for_handle(path);
  if (fd < 0) return nullptr;
  Handle* fh = open_maybe_compressed_fd<Handle>(context, type, fd, path, compressed);
  close(fd);
  return fh;
}

// Expands the gzip stream read from the start of fd into a new temporary
// file and returns its name, or null after printing why.
char* expand_gzip(ApplyContext* context, gzFile in, const char* name) {
  int fd = -1;
  char* temp = make_temp_name(context, &fd);
  if (temp == nullptr) {
    if (in != nullptr) gzclose(in);
    return nullptr;
  }
  FILE* out = fdopen(fd, "wb");
  if (out == nullptr) {
    delta_error("open %s failed: %s\n", temp, system_error_text());
    close(fd);
    unlink(temp);
    g_free(temp);
    if (in != nullptr) gzclose(in);
    return nullptr;
  }
  guint8 block[COPY_PIECE_BYTES];
  int count = -1;
  bool ok = true;
  while (ok && in != nullptr && (count = gzread(in, block, sizeof block)) > 0) {
    if (fwrite(block, count, 1, out) != 1) {
      delta_error("write %s failed (during uncompression): %s\n", temp, system_error_text());
      ok = false;
    }
  }
  if (ok && count < 0) {
    delta_error("gzread %s failed\n", name);
    ok = false;
  }
  if (in != nullptr) gzclose(in);
  if (fclose(out) != 0 && ok) {
    delta_error("close %s failed (during uncompression): %s\n", temp, system_error_text());
    ok = false;
  }
  if (!ok) {
    unlink(temp);
    g_free(temp);
    return nullptr;
  }
  return temp;
}

}  // namespace

// Creates the next free temporary name exclusively, so that nothing can be
// planted there between the choice of the name and its use.
char* make_temp_name(ApplyContext* context, int* fd_out) {
  const char* dir = g_get_tmp_dir();
  for (;;) {
    char* candidate =
        g_strdup_printf("%s/xd-%05d.%03d", dir, static_cast<int>(getpid()), context->temp_counter);
    context->temp_counter += 1;
    int fd = open(candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      *fd_out = fd;
      return candidate;
    }
    if (errno != EEXIST) {
      delta_error("open %s failed: %s\n", candidate, system_error_text());
      g_free(candidate);
      *fd_out = -1;
      return nullptr;
    }
    g_free(candidate);
  }
}

char* uncompress_to_temp(ApplyContext* context, const char* path) {
  return expand_gzip(context, gzopen(path, "rb"), path);
}

char* uncompress_fd_to_temp(ApplyContext* context, int fd, const char* name) {
  int copy = dup(fd);
  if (copy < 0 || lseek(copy, 0, SEEK_SET) < 0) {
    delta_error("dup %s failed: %s\n", name, system_error_text());
    if (copy >= 0) close(copy);
    return nullptr;
  }
  gzFile in = gzdopen(copy, "rb");
  if (in == nullptr) close(copy);
  return expand_gzip(context, in, name);
}

namespace {

// Gives an opened input the buffered stream a delta file is read through.
DeltaReadHandle* as_delta_input(DeltaReadHandle* fh) {
  if (fh == nullptr) return nullptr;
  delta_md5_init(&fh->md5_ctx);
  g_assert(fh->fd >= 0);
  int copy = dup(fh->fd);
  FILE* stream = copy >= 0 ? fdopen(copy, "rb") : nullptr;
  if (stream == nullptr) {
    delta_error("fdopen: %s\n", system_error_text());
    if (copy >= 0) close(copy);
    release_read_handle(fh);
    free_handle(fh);
    return nullptr;
  }
  fh->in_stream = stream;
  fh->in_read = stdio_read;
  fh->in_close = stdio_close_in;
  return fh;
}

}  // namespace

DeltaReadHandle* open_delta_handle(ApplyContext* context, const char* path) {
  return as_delta_input(open_maybe_compressed<DeltaReadHandle>(context, READ_TYPE, path, nullptr));
}

DeltaReadHandle* open_delta_handle_fd(ApplyContext* context, int fd, const char* name) {
  return as_delta_input(
      open_maybe_compressed_fd<DeltaReadHandle>(context, READ_TYPE, fd, name, nullptr));
}

namespace {

DeltaSourceHandle* make_paged(DeltaSourceHandle* fh) {
  if (fh == nullptr) return nullptr;
  init_page_cache(fh);
  delta_md5_init(&fh->md5_ctx);
  return fh;
}

}  // namespace

DeltaSourceHandle* open_source_handle(ApplyContext* context, const char* path,
                                      gboolean* compressed) {
  return make_paged(
      open_maybe_compressed<DeltaSourceHandle>(context, SOURCE_TYPE, path, compressed));
}

DeltaSourceHandle* open_source_handle_fd(ApplyContext* context, int fd, const char* name,
                                         gboolean* compressed) {
  return make_paged(
      open_maybe_compressed_fd<DeltaSourceHandle>(context, SOURCE_TYPE, fd, name, compressed));
}

DeltaSourceHandle* open_raw_source_handle(ApplyContext* context, const char* path) {
  return make_paged(open_file_handle<DeltaSourceHandle>(context, SOURCE_TYPE, path, path));
}

DeltaWriteHandle* open_write_handle(ApplyContext* context, int out_fd, const char* name) {
  g_assert(out_fd >= 0);
  DeltaWriteHandle* fh = new_handle<DeltaWriteHandle>(context, WRITE_TYPE);
  fh->out_fd = out_fd;
  fh->out_write = stdio_write_progress;
  fh->out_close = stdio_close_out;
  int copy = dup(out_fd);
  if (copy < 0) {
    delta_error("dup %s failed: %s\n", name, system_error_text());
    g_free(fh);
    return nullptr;
  }
  delta_md5_init(&fh->md5_ctx);
  fh->out_stream = output_pipeline_start(copy, &fh->md5_ctx, context->durable_output);
  fh->name = name;
  return fh;
}

int compress_output(DeltaWriteHandle* fh) {
  g_assert(fh->out_fd >= 0);
  gboolean closed = fh->out_close(fh);
  fh->out_stream = nullptr;
  if (!closed) {
    delta_error("fclose failed: %s\n", system_error_text());
    return -1;
  }
  off_t end = lseek(fh->out_fd, 0, SEEK_END);
  if (end < 0) {
    delta_error("lseek failed: %s\n", system_error_text());
    return -1;
  }
  fh->out_write = gzip_write;
  fh->out_close = gzip_close_out;
  int copy = dup(fh->out_fd);
  gzFile stream = copy >= 0 ? gzdopen(copy, "wb") : nullptr;
  if (stream == nullptr) {
    delta_error("gzdopen failed: %s\n", system_error_text());
    if (copy >= 0) close(copy);
    return -1;
  }
  fh->out_stream = stream;
  if (gzsetparams(stream, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    int code = 0;
    delta_error("gzsetparams failed: %s\n", gzerror(stream, &code));
    return -1;
  }
  return static_cast<int>(end);
}

namespace {

int start_segment(DeltaReadHandle* fh, uint32_t start, uint32_t end, gboolean compressed,
                  bool keep) {
  if (end > fh->file_length) {
    delta_error("%s: corrupt or truncated delta\n", fh->name);
    return 0;
  }
  fh->seg_start = start;
  fh->seg_end = end;
  delta_md5_init(&fh->md5_ctx);
  if (!compressed) return seek_to(fh, 0) ? 1 : 0;
  start_inflated_segment(fh, start, end, keep);
  return 1;
}

}  // namespace

int set_segment(DeltaReadHandle* fh, uint32_t start, uint32_t end, gboolean compressed) {
  return start_segment(fh, start, end, compressed, false);
}

int set_kept_segment(DeltaReadHandle* fh, uint32_t start, uint32_t end, gboolean compressed) {
  return start_segment(fh, start, end, compressed, true);
}

gboolean seek_to(DeltaReadHandle* fh, uint32_t offset) {
  g_assert(!fh->in_compressed);
  uint32_t target = fh->seg_start + offset;
  if (target == fh->position) return TRUE;
  if (target > fh->seg_end) {
    delta_error("unexpected EOF in %s\n", fh->name);
    return FALSE;
  }
  fh->position = target;
  if (fseek(in_file(fh), target, SEEK_SET) != 0) {
    delta_error("fseek failed: %s\n", system_error_text());
    return FALSE;
  }
  return TRUE;
}

gboolean finish_write(DeltaWriteHandle* fh) {
  g_assert(fh->type == WRITE_TYPE);
  gboolean ok = TRUE;
  // After a failed switch to gzip the stream may already be gone.
  if (fh->out_stream != nullptr) ok = fh->out_close(fh);
  fh->out_stream = nullptr;
  // The descriptor is closed even when the stream failed, so none leaks.
  if (fh->out_fd >= 0 && close(fh->out_fd) != 0) ok = FALSE;
  fh->out_fd = -1;
  if (!ok) delta_error("write failed: %s\n", system_error_text());
  return ok;
}

void release_read_handle(DeltaFileHandle* fh) {
  if (fh->type == READ_TYPE) {
    DeltaReadHandle* reader = as_read_handle(fh);
    if (reader->in_stream != nullptr) reader->in_close(reader);
    reader->in_stream = nullptr;
    drop_segment_ahead(reader);
  }
  if (fh->fd >= 0) close(fh->fd);
  fh->fd = -1;
  if (fh->cleanup_name != nullptr) {
    unlink(fh->cleanup_name);
    g_free(fh->cleanup_name);
    fh->cleanup_name = nullptr;
  }
}

void free_handle(DeltaFileHandle* fh) {
  if (fh == nullptr) return;
  if (fh->type == SOURCE_TYPE) free_page_cache(as_source_handle(fh));
  if (fh->type == READ_TYPE) g_free(as_read_handle(fh)->gzip_buffer);
  g_free(fh);
}

gssize handle_length(FileHandle* handle) {
  DeltaFileHandle* fh = as_delta_handle(handle);
  if (fh->type == READ_TYPE && as_read_handle(fh)->in_compressed)
    return as_read_handle(fh)->position;
  return fh->seg_end - fh->seg_start;
}

namespace {

// The next count bytes of the segment for the library, counted in the
// digest (an inflated segment's digest is made when it is asked for).
bool read_counted(DeltaReadHandle* fh, guint8* bytes, size_t count) {
  if (fh->in_compressed) {
    if (!take_inflated(fh, bytes, count)) return false;
  } else {
    if (!fh->in_read(fh, bytes, count)) return false;
    feed_digest(fh, bytes, count);
  }
  fh->position += static_cast<uint32_t>(count);
  return true;
}

}  // namespace

gssize handle_read(FileHandle* handle, guint8* bytes, gsize count) {
  DeltaReadHandle* fh = as_read_handle(as_delta_handle(handle));
  // The library reads a control a byte at a time.
  if (count == 1 && fh->in_compressed && fh->gzip_buffer_start < fh->gzip_buffer_end) {
    *bytes = fh->gzip_buffer[fh->gzip_buffer_start++];
    fh->position += 1;
    return 1;
  }
  if (count == 0) return 0;
  if (!read_counted(fh, bytes, count)) {
    delta_error("read failed: %s\n", system_error_text());
    return -1;
  }
  return static_cast<gssize>(count);
}

gboolean handle_get_u32(FileHandle* handle, guint32* value) {
  DeltaReadHandle* fh = as_read_handle(as_delta_handle(handle));
  guint8 bytes[4];
  if (!read_counted(fh, bytes, 4)) {
    delta_error("read failed: %s\n", system_error_text());
    return FALSE;
  }
  *value = (guint32(bytes[0]) << 24) | (guint32(bytes[1]) << 16) | (guint32(bytes[2]) << 8) |
           guint32(bytes[3]);
  return TRUE;
}

gboolean handle_put_u32(FileHandle* handle, guint32 value) {
  const guint8 bytes[4] = {guint8(value >> 24), guint8(value >> 16), guint8(value >> 8),
                           guint8(value)};
  return handle_write(handle, bytes, 4);
}

namespace {

gboolean write_through(DeltaWriteHandle* fh, const guint8* bytes, gsize count,
                       DeltaStreamOut out_write) {
  if (fh->reopen_pending) {
    fh->reopen_pending = FALSE;
    fh->seg_end = 0;
  }
  if (!digested_by_pipeline(fh)) feed_digest(fh, bytes, count);
  if (!out_write(fh, bytes, count)) {
    delta_error("write failed: %s\n", system_error_text());
    return FALSE;
  }
  fh->seg_end += static_cast<uint32_t>(count);
  return TRUE;
}

}  // namespace

gboolean handle_write(FileHandle* handle, const guint8* bytes, gsize count) {
  DeltaWriteHandle* fh = as_write_handle(as_delta_handle(handle));
  return write_through(fh, bytes, count, fh->out_write);
}

// The plain output takes the run at once and reports each piece's progress;
// a gzip output is given the pieces, so that its stream is as it was.
gboolean write_copied_run(DeltaWriteHandle* to, const guint8* bytes, size_t count) {
  if (to->out_write == stdio_write_progress) {
    for (size_t done = 0; done < count; done += COPY_PIECE_BYTES)
      to->context->ReportProgress(std::min(COPY_PIECE_BYTES, count - done));
    return write_through(to, bytes, count, pipeline_write);
  }
  for (size_t done = 0; done < count; done += COPY_PIECE_BYTES) {
    if (!handle_write(as_file_handle(to), bytes + done, std::min(COPY_PIECE_BYTES, count - done)))
      return FALSE;
  }
  return TRUE;
}

// Ends a logical stream of bytes: finalises its digest; closes no file.
gboolean handle_close(FileHandle* handle, gint) {
  DeltaFileHandle* fh = as_delta_handle(handle);
  if (fh->type == WRITE_TYPE) {
    DeltaWriteHandle* out = as_write_handle(fh);
    if (digested_by_pipeline(out)) output_pipeline_drain_digest(out_pipeline(out));
    if (out->reopen_pending) out->seg_end = 0;
    out->reopen_pending = TRUE;
    finalize_digest(out);
  } else if (fh->type == READ_TYPE) {
    DeltaReadHandle* in = as_read_handle(fh);
    // The digest of an inflated stretch this ends is never handed out: the
    // next checksum_md5 covers only what follows. So it is not made.
    if (in->in_compressed)
      in->digest_start = in->position;
    else
      finalize_digest(in);
    in->digest_done = FALSE;
  }
  return TRUE;
}

const guint8* handle_checksum_md5(FileHandle* handle) {
  DeltaFileHandle* fh = as_delta_handle(handle);
  if (fh->type == SOURCE_TYPE) return paged_checksum_md5(as_source_handle(fh));
  if (fh->type == READ_TYPE) {
    DeltaReadHandle* in = as_read_handle(fh);
    if (in->in_compressed && !in->digest_done) {
      if (!inflated_digest(in)) return nullptr;
      in->digest_done = TRUE;
    } else if (!in->digest_done) {
      delta_md5_final(in->digest, &in->md5_ctx);
      in->digest_done = TRUE;
    }
  }
  return copy_of_digest(fh);
}

namespace {

bool seek_for_copy(DeltaReadHandle* fh, uint32_t offset) {
  if (fh->in_compressed) return seek_inflated(fh, offset);
  return fh->position == fh->seg_start + offset || seek_to(fh, offset);
}

}  // namespace

// Copies the next bytes of a stream handle (the offset is not used: the
// delta's data is consumed in order), or a range of a paged source. Patch
// data not marked sequential is copied from the offset named instead.
gboolean handle_copy(FileHandle* from_handle, FileHandle* to_handle, guint offset, guint length) {
  DeltaWriteHandle* to = as_write_handle(as_delta_handle(to_handle));
  if (length == 0) return TRUE;
  if (as_delta_handle(from_handle)->type == SOURCE_TYPE)
    return paged_copy(as_source_handle(as_delta_handle(from_handle)), to, offset, length);
  DeltaReadHandle* from = as_read_handle(as_delta_handle(from_handle));
  if (from->copy_at_offsets && !seek_for_copy(from, offset)) return FALSE;
  if (from->in_compressed) return copy_inflated(from, to, length);
  guint8 block[COPY_PIECE_BYTES];
  while (length > 0) {
    size_t n = length < COPY_PIECE_BYTES ? length : COPY_PIECE_BYTES;
    if (!from->in_read(from, block, n)) {
      delta_error("read failed: %s\n", system_error_text());
      return FALSE;
    }
    feed_digest(from, block, n);
    from->position += static_cast<uint32_t>(n);
    if (!handle_write(to_handle, block, n)) return FALSE;
    length -= static_cast<guint>(n);
  }
  return TRUE;
}

const gchar* handle_get_name(FileHandle* handle) { return g_strdup(as_delta_handle(handle)->name); }

const HandleFuncTable DeltaHandleOps = {
    handle_length,       paged_pages,  paged_page_size, paged_map_page, paged_unmap_page,
    handle_checksum_md5, handle_close, handle_write,    handle_copy,    handle_get_u32,
    handle_put_u32,      handle_read,  handle_get_name,
};
