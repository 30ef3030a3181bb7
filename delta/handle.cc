/*
 * Gives the delta library its view of files: one function table, DeltaHandleOps, serves deltas
 * being read, paged sources and outputs being written, told apart by the handle's type. Inputs
 * must be regular files, and one that starts with the gzip magic is first expanded into a
 * temporary file. A delta is then read by segments, plainly or inflated, while output goes to a
 * pipeline and, after CompressOutput, to a gzip stream. Segment bounds, position and running MD5
 * live in the handle. HandleClose only ends a logical stream; ReleaseReadHandle or FinishWrite
 * gives up the descriptors, and FreeHandle then frees the memory.
 */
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

namespace deltaup::delta {

namespace {

FILE* InFile(DeltaReadHandle* fh) { return static_cast<FILE*>(fh->in_stream); }
gzFile OutGzip(DeltaWriteHandle* fh) { return static_cast<gzFile>(fh->out_stream); }

// With no_verify set nothing is added, so a digest finalised from this context is then the MD5 of
// no bytes, not of the data.
void FeedDigest(DeltaFileHandle* fh, const guint8* bytes, size_t count) {
  if (!fh->context->no_verify) Md5Update(&fh->md5_ctx, bytes, count);
}

// Asks for one item of count bytes, so a short read fails as a whole. errno is cleared first
// because end of file does not set it: SystemErrorText then gives ENODATA and not some older
// error. The unlocked call needs the stream to be used by one thread at a time.
gboolean StdioRead(DeltaReadHandle* fh, guint8* bytes, size_t count) {
  errno = 0;
  return fread_unlocked(bytes, count, 1, InFile(fh)) == 1;
}

gboolean StdioCloseIn(DeltaReadHandle* fh) { return fclose(InFile(fh)) == 0; }

OutputPipeline* OutPipeline(DeltaWriteHandle* fh) {
  return static_cast<OutputPipeline*>(fh->out_stream);
}

// The pipeline digests the bytes itself, on its own thread.
gboolean PipelineWrite(DeltaWriteHandle* fh, const guint8* bytes, size_t count) {
  return AppendToOutputPipeline(OutPipeline(fh), bytes, count, !fh->context->no_verify);
}

// The plain output.
gboolean StdioWriteProgress(DeltaWriteHandle* fh, const guint8* bytes, size_t count) {
  // Progress is reported here and not in PipelineWrite, because WriteCopiedRun reports its own
  // pieces and then calls PipelineWrite directly; reporting there too would count those bytes
  // twice.
  fh->context->ReportProgress(count);
  return PipelineWrite(fh, bytes, count);
}

gboolean StdioCloseOut(DeltaWriteHandle* fh) { return FinishOutputPipeline(OutPipeline(fh)); }

// The out_write pointer doubles as the mark of the output's mode: it stays StdioWriteProgress
// until CompressOutput puts GzipWrite in its place. While this holds, the pipeline feeds md5_ctx
// and the callers here must not.
bool DigestedByPipeline(const DeltaWriteHandle* fh) {
  return fh->out_stream != nullptr && fh->out_write == StdioWriteProgress;
}

gboolean GzipWrite(DeltaWriteHandle* fh, const guint8* bytes, size_t count) {
  return gzwrite(OutGzip(fh), bytes, count) == static_cast<int>(count);
}

// gzclose writes out what is still buffered, so a failed write may show up here for the first
// time.
gboolean GzipCloseOut(DeltaWriteHandle* fh) { return gzclose(OutGzip(fh)) == Z_OK; }

// A zeroed handle of the kind given.
template <typename Handle>
Handle* NewHandle(ApplyContext* context, uint32_t type) {
  // Zeroing leaves the streams, buffers and cleanup_name null and the flags false, which the
  // release functions rely on for a handle that was only partly set up.
  Handle* fh = g_new0(Handle, 1);
  fh->ops.table = &DeltaHandleOps;
  fh->context = context;
  fh->type = type;
  // Zero is a valid descriptor, and ReleaseReadHandle closes any fd that is not negative.
  fh->fd = -1;
  return fh;
}

// The result stays in fh->digest for a later HandleChecksumMd5, while the context starts again at
// once for the next logical stream.
void FinalizeDigest(DeltaFileHandle* fh) {
  Md5Final(fh->digest, &fh->md5_ctx);
  Md5Init(&fh->md5_ctx);
}

}  // namespace

// The copy belongs to the caller, who frees it with g_free; it stays valid when the handle makes
// another digest or is freed.
const guint8* CopyOfDigest(const DeltaFileHandle* fh) {
  guint8* copy = static_cast<guint8*>(g_malloc(16));
  memcpy(copy, fh->digest, 16);
  return copy;
}

namespace {

// A handle of the kind given over a duplicate of fd, which the caller keeps.
template <typename Handle>
Handle* OpenFileHandleFd(ApplyContext* context, uint32_t type, int fd, const char* name) {
  // The descriptor itself is examined, so the file checked is the file read.
  struct stat st;
  if (fstat(fd, &st) != 0) {
    DeltaError("stat %s failed: %s\n", name, SystemErrorText());
    return nullptr;
  }
  // The code below needs a size to bound the segment and an offset it can reset. A FIFO can get
  // this far, since OpenForHandle opens without blocking.
  if (!S_ISREG(st.st_mode)) {
    DeltaError("%s is not a regular file\n", name);
    return nullptr;
  }
  int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) {
    DeltaError("dup %s failed: %s\n", name, SystemErrorText());
    return nullptr;
  }
  // The duplicate shares the caller's offset: reading starts at the start
  // (a staged delta has just been written through it).
  fcntl(own, F_SETFL, fcntl(own, F_GETFL) & ~O_NONBLOCK);
  if (lseek(own, 0, SEEK_SET) < 0) {
    DeltaError("lseek %s failed: %s\n", name, SystemErrorText());
    close(own);
    return nullptr;
  }
  Handle* fh = NewHandle<Handle>(context, type);
  fh->fd = own;
  // Only the pointer is kept, so the caller's string must outlive the handle; messages and
  // HandleGetName read it later.
  fh->name = name;
  fh->file_length = static_cast<uint32_t>(st.st_size);
  // seg_start is still zero, so until a segment is set the whole file is the segment: a file of
  // 100 bytes has a HandleLength of 100.
  fh->seg_end = fh->file_length;
  return fh;
}

// Non-blocking, so that a FIFO planted at the name cannot stall the open.
int OpenForHandle(const char* path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) DeltaError("open %s failed: %s\n", path, SystemErrorText());
  return fd;
}

// The two names differ for an expanded gzip file: the temporary file is opened, but reports and
// HandleGetName go on using the name of the input.
template <typename Handle>
Handle* OpenFileHandle(ApplyContext* context, uint32_t type, const char* path_to_open,
                       const char* name) {
  int fd = OpenForHandle(path_to_open);
  if (fd < 0) return nullptr;
  Handle* fh = OpenFileHandleFd<Handle>(context, type, fd, name);
  close(fd);
  return fh;
}

// Opens an input that may be a gzip file as a whole; such a file is
// expanded into a temporary file, which the handle reads and removes. The
// caller keeps fd; the handle reads a duplicate of it.
template <typename Handle>
Handle* OpenMaybeCompressedFd(ApplyContext* context, uint32_t type, int fd, const char* name,
                              gboolean* compressed) {
  Handle* fh = OpenFileHandleFd<Handle>(context, type, fd, name);
  if (fh == nullptr) return nullptr;
  guint8 magic[2];
  // pread leaves the offset alone, so a plain file is still read from its first byte. A file of
  // fewer than two bytes counts as not compressed.
  const bool is_gzip = pread(fh->fd, magic, 2, 0) == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
  if (compressed != nullptr) *compressed = is_gzip;
  if (!is_gzip) return fh;
  // The expansion reads through fh->fd, so the first handle can be released only after it. That
  // handle is dropped whether or not the expansion worked.
  char* temp = UncompressFdToTemp(context, fh->fd, name);
  ReleaseReadHandle(fh);
  FreeHandle(fh);
  if (temp == nullptr) return nullptr;
  fh = OpenFileHandle<Handle>(context, type, temp, name);
  if (fh == nullptr) {
    unlink(temp);
    g_free(temp);
    return nullptr;
  }
  // From here the handle owns both the file and the string, and ReleaseReadHandle removes them;
  // until now each failure had to do so itself.
  fh->cleanup_name = temp;
  return fh;
}

template <typename Handle>
Handle* OpenMaybeCompressed(ApplyContext* context, uint32_t type, const char* path,
                            gboolean* compressed) {
  int fd = OpenForHandle(path);
  if (fd < 0) return nullptr;
  Handle* fh = OpenMaybeCompressedFd<Handle>(context, type, fd, path, compressed);
  close(fd);
  return fh;
}

// Expands the gzip stream read from the start of fd into a new temporary
// file and returns its name, or null after printing why.
char* ExpandGzip(ApplyContext* context, gzFile in, const char* name) {
  // This function takes over in and closes it on every way out, and a failure after the temporary
  // file is made removes that file again.
  int fd = -1;
  char* temp = MakeTempName(context, &fd);
  if (temp == nullptr) {
    if (in != nullptr) gzclose(in);
    return nullptr;
  }
  FILE* out = fdopen(fd, "wb");
  if (out == nullptr) {
    DeltaError("open %s failed: %s\n", temp, SystemErrorText());
    close(fd);
    unlink(temp);
    g_free(temp);
    if (in != nullptr) gzclose(in);
    return nullptr;
  }
  guint8 block[kCopyPieceBytes];
  // Starting at -1 makes a null in, left by a failed gzopen or gzdopen, skip the loop and be
  // reported below as a failed read; with 0 it would pass as an empty file.
  int count = -1;
  bool ok = true;
  while (ok && in != nullptr && (count = gzread(in, block, sizeof block)) > 0) {
    if (fwrite(block, count, 1, out) != 1) {
      DeltaError("write %s failed (during uncompression): %s\n", temp, SystemErrorText());
      ok = false;
    }
  }
  if (ok && count < 0) {
    DeltaError("gzread %s failed\n", name);
    ok = false;
  }
  if (in != nullptr) gzclose(in);
  // The stream is closed even after an earlier failure, but reported only if nothing was reported
  // before. Buffered bytes reach the file here, so a full disk may first be noticed at this point.
  if (fclose(out) != 0 && ok) {
    DeltaError("close %s failed (during uncompression): %s\n", temp, SystemErrorText());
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
char* MakeTempName(ApplyContext* context, int* fd_out) {
  const char* dir = g_get_tmp_dir();
  for (;;) {
    char* candidate =
        g_strdup_printf("%s/xd-%05d.%03d", dir, static_cast<int>(getpid()), context->temp_counter);
    // Counted up at every try, so a name that is taken leads to a different one in the next round.
    // With /tmp, process 1234 and a counter of 7 the name is /tmp/xd-01234.007.
    context->temp_counter += 1;
    int fd = open(candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      *fd_out = fd;
      return candidate;
    }
    // Only a taken name is worth another try. An error such as a missing directory would meet
    // every name alike, and the loop would not end.
    if (errno != EEXIST) {
      DeltaError("open %s failed: %s\n", candidate, SystemErrorText());
      g_free(candidate);
      *fd_out = -1;
      return nullptr;
    }
    g_free(candidate);
  }
}

char* UncompressToTemp(ApplyContext* context, const char* path) {
  return ExpandGzip(context, gzopen(path, "rb"), path);
}

char* UncompressFdToTemp(ApplyContext* context, int fd, const char* name) {
  // gzclose closes the descriptor it was given, so the stream gets a duplicate and the caller's fd
  // stays open. The offset is shared between them and is moved back to the start for both.
  int copy = dup(fd);
  if (copy < 0 || lseek(copy, 0, SEEK_SET) < 0) {
    DeltaError("dup %s failed: %s\n", name, SystemErrorText());
    if (copy >= 0) close(copy);
    return nullptr;
  }
  gzFile in = gzdopen(copy, "rb");
  // A failed gzdopen does not take over the descriptor. The null stream is still passed on, since
  // ExpandGzip reports it.
  if (in == nullptr) close(copy);
  return ExpandGzip(context, in, name);
}

namespace {

// Gives an opened input the buffered stream a delta file is read through.
DeltaReadHandle* AsDeltaInput(DeltaReadHandle* fh) {
  // Takes over fh: it comes back ready for reading or is released and freed here. A null from a
  // failed open, already reported, passes straight through.
  if (fh == nullptr) return nullptr;
  Md5Init(&fh->md5_ctx);
  g_assert(fh->fd >= 0);
  // fclose closes the stream's descriptor and ReleaseReadHandle closes fh->fd, so each needs its
  // own.
  int copy = dup(fh->fd);
  FILE* stream = copy >= 0 ? fdopen(copy, "rb") : nullptr;
  if (stream == nullptr) {
    DeltaError("fdopen: %s\n", SystemErrorText());
    if (copy >= 0) close(copy);
    ReleaseReadHandle(fh);
    FreeHandle(fh);
    return nullptr;
  }
  fh->in_stream = stream;
  fh->in_read = StdioRead;
  fh->in_close = StdioCloseIn;
  return fh;
}

}  // namespace

DeltaReadHandle* OpenDeltaHandle(ApplyContext* context, const char* path) {
  return AsDeltaInput(OpenMaybeCompressed<DeltaReadHandle>(context, kReadType, path, nullptr));
}

DeltaReadHandle* OpenDeltaHandleFd(ApplyContext* context, int fd, const char* name) {
  return AsDeltaInput(
      OpenMaybeCompressedFd<DeltaReadHandle>(context, kReadType, fd, name, nullptr));
}

namespace {

// Takes over fh as AsDeltaInput does, but sets up a page cache instead of a stream; FreeHandle
// frees that cache by the handle's type.
DeltaSourceHandle* MakePaged(DeltaSourceHandle* fh) {
  if (fh == nullptr) return nullptr;
  InitPageCache(fh);
  Md5Init(&fh->md5_ctx);
  return fh;
}

}  // namespace

DeltaSourceHandle* OpenSourceHandle(ApplyContext* context, const char* path, gboolean* compressed) {
  return MakePaged(OpenMaybeCompressed<DeltaSourceHandle>(context, kSourceType, path, compressed));
}

DeltaSourceHandle* OpenSourceHandleFd(ApplyContext* context, int fd, const char* name,
                                      gboolean* compressed) {
  return MakePaged(
      OpenMaybeCompressedFd<DeltaSourceHandle>(context, kSourceType, fd, name, compressed));
}

// Skips the gzip test, so a compressed file is paged as the bytes it holds and not expanded.
DeltaSourceHandle* OpenRawSourceHandle(ApplyContext* context, const char* path) {
  return MakePaged(OpenFileHandle<DeltaSourceHandle>(context, kSourceType, path, path));
}

// On success the handle takes over out_fd, which FinishWrite closes; on failure out_fd is still
// the caller's to close.
DeltaWriteHandle* OpenWriteHandle(ApplyContext* context, int out_fd, const char* name) {
  g_assert(out_fd >= 0);
  DeltaWriteHandle* fh = NewHandle<DeltaWriteHandle>(context, kWriteType);
  fh->out_fd = out_fd;
  fh->out_write = StdioWriteProgress;
  fh->out_close = StdioCloseOut;
  // The pipeline works on a duplicate because out_fd is needed after the pipeline has finished:
  // CompressOutput seeks on it and opens the gzip stream over it.
  int copy = dup(out_fd);
  if (copy < 0) {
    DeltaError("dup %s failed: %s\n", name, SystemErrorText());
    g_free(fh);
    return nullptr;
  }
  // The context must be ready before the pipeline starts, as the pipeline's thread updates it
  // through the pointer passed next. The handle must therefore stay in place until the pipeline is
  // finished.
  Md5Init(&fh->md5_ctx);
  fh->out_stream = StartOutputPipeline(copy, &fh->md5_ctx, context->durable_output);
  fh->name = name;
  return fh;
}

// Switches the output from plain to gzip and returns the offset at which the gzip stream begins,
// or -1 after printing why. If 32 plain bytes were written to an empty file, the result is 32.
// After a failure the handle still has to go through FinishWrite.
int CompressOutput(DeltaWriteHandle* fh) {
  g_assert(fh->out_fd >= 0);
  gboolean closed = fh->out_close(fh);
  // Cleared whether or not the close worked, so that FinishWrite does not close the same stream
  // again.
  fh->out_stream = nullptr;
  if (!closed) {
    DeltaError("fclose failed: %s\n", SystemErrorText());
    return -1;
  }
  // Asked only after the pipeline has finished, when its bytes are in the file. The duplicate made
  // below shares this offset, so the gzip stream follows directly on the plain bytes.
  off_t end = lseek(fh->out_fd, 0, SEEK_END);
  if (end < 0) {
    DeltaError("lseek failed: %s\n", SystemErrorText());
    return -1;
  }
  // This also turns DigestedByPipeline false, so from here WriteThrough feeds md5_ctx itself.
  fh->out_write = GzipWrite;
  fh->out_close = GzipCloseOut;
  int copy = dup(fh->out_fd);
  gzFile stream = copy >= 0 ? gzdopen(copy, "wb") : nullptr;
  if (stream == nullptr) {
    DeltaError("gzdopen failed: %s\n", SystemErrorText());
    if (copy >= 0) close(copy);
    return -1;
  }
  // Stored before the parameters are set, so that if that fails FinishWrite still closes the
  // stream.
  fh->out_stream = stream;
  if (gzsetparams(stream, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    int code = 0;
    DeltaError("gzsetparams failed: %s\n", gzerror(stream, &code));
    return -1;
  }
  return static_cast<int>(end);
}

namespace {

int StartSegment(DeltaReadHandle* fh, uint32_t start, uint32_t end, gboolean compressed,
                 bool keep) {
  // Tested before any field changes, so a refused segment leaves the handle as it was.
  if (end > fh->file_length) {
    DeltaError("%s: corrupt or truncated delta\n", fh->name);
    return 0;
  }
  fh->seg_start = start;
  fh->seg_end = end;
  Md5Init(&fh->md5_ctx);
  // SeekTo counts from the seg_start set just above, so offset 0 is the segment's first byte.
  if (!compressed) return SeekTo(fh, 0) ? 1 : 0;
  StartInflatedSegment(fh, start, end, keep);
  return 1;
}

}  // namespace

int SetSegment(DeltaReadHandle* fh, uint32_t start, uint32_t end, gboolean compressed) {
  return StartSegment(fh, start, end, compressed, false);
}

int SetKeptSegment(DeltaReadHandle* fh, uint32_t start, uint32_t end, gboolean compressed) {
  return StartSegment(fh, start, end, compressed, true);
}

// The offset counts from the segment's start, while position counts from the file's: with
// seg_start 100, offset 20 leads to position 120. The segment's end itself is allowed, which an
// empty segment needs. Inflated segments have no such file offset and go through SeekInflated.
gboolean SeekTo(DeltaReadHandle* fh, uint32_t offset) {
  g_assert(!fh->in_compressed);
  uint32_t target = fh->seg_start + offset;
  if (target == fh->position) return TRUE;
  if (target > fh->seg_end) {
    DeltaError("unexpected EOF in %s\n", fh->name);
    return FALSE;
  }
  fh->position = target;
  if (fseek(InFile(fh), target, SEEK_SET) != 0) {
    DeltaError("fseek failed: %s\n", SystemErrorText());
    return FALSE;
  }
  return TRUE;
}

gboolean FinishWrite(DeltaWriteHandle* fh) {
  g_assert(fh->type == kWriteType);
  gboolean ok = TRUE;
  // After a failed switch to gzip the stream may already be gone.
  if (fh->out_stream != nullptr) ok = fh->out_close(fh);
  fh->out_stream = nullptr;
  // The descriptor is closed even when the stream failed, so none leaks.
  if (fh->out_fd >= 0 && close(fh->out_fd) != 0) ok = FALSE;
  // With both fields cleared, a second call finds nothing left to close.
  fh->out_fd = -1;
  if (!ok) DeltaError("write failed: %s\n", SystemErrorText());
  return ok;
}

// Gives up the files but not the memory. It must come before FreeHandle, which closes neither the
// stream nor fd and would lose track of them.
void ReleaseReadHandle(DeltaFileHandle* fh) {
  if (fh->type == kReadType) {
    DeltaReadHandle* reader = AsReadHandle(fh);
    if (reader->in_stream != nullptr) reader->in_close(reader);
    reader->in_stream = nullptr;
    DropSegmentAhead(reader);
  }
  if (fh->fd >= 0) close(fh->fd);
  fh->fd = -1;
  if (fh->cleanup_name != nullptr) {
    unlink(fh->cleanup_name);
    g_free(fh->cleanup_name);
    fh->cleanup_name = nullptr;
  }
}

void FreeHandle(DeltaFileHandle* fh) {
  if (fh == nullptr) return;
  if (fh->type == kSourceType) FreePageCache(AsSourceHandle(fh));
  if (fh->type == kReadType) g_free(AsReadHandle(fh)->gzip_buffer);
  g_free(fh);
}

// A plain segment from 100 to 350 gives 250. For an inflated one these bounds measure the
// compressed bytes, so the position reached is given instead. A write handle's seg_start stays 0,
// so its length is the bytes given to the current logical stream, before any compression.
gssize HandleLength(FileHandle* handle) {
  DeltaFileHandle* fh = AsDeltaHandle(handle);
  if (fh->type == kReadType && AsReadHandle(fh)->in_compressed) return AsReadHandle(fh)->position;
  return fh->seg_end - fh->seg_start;
}

namespace {

// The next count bytes of the segment for the library, counted in the
// digest (an inflated segment's digest is made when it is asked for).
bool ReadCounted(DeltaReadHandle* fh, guint8* bytes, size_t count) {
  if (fh->in_compressed) {
    if (!TakeInflated(fh, bytes, count)) return false;
  } else {
    if (!fh->in_read(fh, bytes, count)) return false;
    FeedDigest(fh, bytes, count);
  }
  fh->position += static_cast<uint32_t>(count);
  return true;
}

}  // namespace

gssize HandleRead(FileHandle* handle, guint8* bytes, gsize count) {
  DeltaReadHandle* fh = AsReadHandle(AsDeltaHandle(handle));
  // The library reads a control a byte at a time.
  if (count == 1 && fh->in_compressed && fh->gzip_buffer_start < fh->gzip_buffer_end) {
    *bytes = fh->gzip_buffer[fh->gzip_buffer_start++];
    // The digest of inflated bytes is made on request, so this short cut has only the buffer start
    // and the position to move.
    fh->position += 1;
    return 1;
  }
  // Without this an empty read would look like a failure, since fread returns 0 items for it.
  if (count == 0) return 0;
  if (!ReadCounted(fh, bytes, count)) {
    DeltaError("read failed: %s\n", SystemErrorText());
    return -1;
  }
  return static_cast<gssize>(count);
}

// Takes the highest byte first on any machine: the bytes 0, 0, 1, 2 give 258. On failure value is
// left alone.
gboolean HandleGetU32(FileHandle* handle, guint32* value) {
  DeltaReadHandle* fh = AsReadHandle(AsDeltaHandle(handle));
  guint8 bytes[4];
  if (!ReadCounted(fh, bytes, 4)) {
    DeltaError("read failed: %s\n", SystemErrorText());
    return FALSE;
  }
  *value = (guint32(bytes[0]) << 24) | (guint32(bytes[1]) << 16) | (guint32(bytes[2]) << 8) |
           guint32(bytes[3]);
  return TRUE;
}

// The reverse of HandleGetU32: 258 goes out as 0, 0, 1, 2. Passing through HandleWrite counts the
// four bytes in the digest and the length.
gboolean HandlePutU32(FileHandle* handle, guint32 value) {
  const guint8 bytes[4] = {guint8(value >> 24), guint8(value >> 16), guint8(value >> 8),
                           guint8(value)};
  return HandleWrite(handle, bytes, 4);
}

namespace {

gboolean WriteThrough(DeltaWriteHandle* fh, const guint8* bytes, gsize count,
                      DeltaStreamOut out_write) {
  // HandleClose leaves the length of the ended stream in place for HandleLength; the first write
  // of the next stream starts the count again.
  if (fh->reopen_pending) {
    fh->reopen_pending = FALSE;
    fh->seg_end = 0;
  }
  // Each byte must enter the digest once, through the pipeline or here. The test looks at the
  // handle's own out_write, so it also holds when WriteCopiedRun passes PipelineWrite.
  if (!DigestedByPipeline(fh)) FeedDigest(fh, bytes, count);
  if (!out_write(fh, bytes, count)) {
    DeltaError("write failed: %s\n", SystemErrorText());
    return FALSE;
  }
  fh->seg_end += static_cast<uint32_t>(count);
  return TRUE;
}

}  // namespace

gboolean HandleWrite(FileHandle* handle, const guint8* bytes, gsize count) {
  DeltaWriteHandle* fh = AsWriteHandle(AsDeltaHandle(handle));
  return WriteThrough(fh, bytes, count, fh->out_write);
}

// The plain output takes the run at once and reports each piece's progress;
// a gzip output is given the pieces, so that its stream is as it was.
gboolean WriteCopiedRun(DeltaWriteHandle* to, const guint8* bytes, size_t count) {
  if (to->out_write == StdioWriteProgress) {
    for (size_t done = 0; done < count; done += kCopyPieceBytes)
      to->context->ReportProgress(std::min(kCopyPieceBytes, count - done));
    return WriteThrough(to, bytes, count, PipelineWrite);
  }
  for (size_t done = 0; done < count; done += kCopyPieceBytes) {
    if (!HandleWrite(AsFileHandle(to), bytes + done, std::min(kCopyPieceBytes, count - done)))
      return FALSE;
  }
  return TRUE;
}

// Ends a logical stream of bytes: finalises its digest; closes no file.
gboolean HandleClose(FileHandle* handle, gint) {
  DeltaFileHandle* fh = AsDeltaHandle(handle);
  if (fh->type == kWriteType) {
    DeltaWriteHandle* out = AsWriteHandle(fh);
    // The pipeline's thread may still hold bytes it has not digested. Finalising before it has
    // caught up would miss them and touch the context while it is in use.
    if (DigestedByPipeline(out)) DrainOutputPipelineDigest(OutPipeline(out));
    // Still pending means that nothing was written since the last close, so this stream is empty:
    // after one of 500 bytes its length must read 0, not 500.
    if (out->reopen_pending) out->seg_end = 0;
    out->reopen_pending = TRUE;
    FinalizeDigest(out);
  } else if (fh->type == kReadType) {
    DeltaReadHandle* in = AsReadHandle(fh);
    // The digest of an inflated stretch this ends is never handed out: the
    // next checksum_md5 covers only what follows. So it is not made.
    if (in->in_compressed)
      in->digest_start = in->position;
    else
      FinalizeDigest(in);
    in->digest_done = FALSE;
  }
  return TRUE;
}

// The result is a copy for the caller to free, or null if an inflated digest cannot be made.
// digest_done keeps a second request from finalising the same context again, so both get the same
// bytes. Nothing is finalised here for a write handle: its digest is the one HandleClose left, so
// the stream must be closed first.
const guint8* HandleChecksumMd5(FileHandle* handle) {
  DeltaFileHandle* fh = AsDeltaHandle(handle);
  if (fh->type == kSourceType) return PagedChecksumMd5(AsSourceHandle(fh));
  if (fh->type == kReadType) {
    DeltaReadHandle* in = AsReadHandle(fh);
    if (in->in_compressed && !in->digest_done) {
      if (!InflatedDigest(in)) return nullptr;
      in->digest_done = TRUE;
    } else if (!in->digest_done) {
      Md5Final(in->digest, &in->md5_ctx);
      in->digest_done = TRUE;
    }
  }
  return CopyOfDigest(fh);
}

namespace {

// The offset counts from the segment's start in both cases, so with seg_start 40 and offset 10 a
// plain handle at position 50 needs no seek.
bool SeekForCopy(DeltaReadHandle* fh, uint32_t offset) {
  if (fh->in_compressed) return SeekInflated(fh, offset);
  return fh->position == fh->seg_start + offset || SeekTo(fh, offset);
}

}  // namespace

// Copies the next bytes of a stream handle (the offset is not used: the
// delta's data is consumed in order), or a range of a paged source. Patch
// data not marked sequential is copied from the offset named instead.
gboolean HandleCopy(FileHandle* from_handle, FileHandle* to_handle, guint offset, guint length) {
  DeltaWriteHandle* to = AsWriteHandle(AsDeltaHandle(to_handle));
  if (length == 0) return TRUE;
  if (AsDeltaHandle(from_handle)->type == kSourceType)
    return PagedCopy(AsSourceHandle(AsDeltaHandle(from_handle)), to, offset, length);
  // Whatever is not a paged source is taken to be a read handle, so a write handle must not be
  // passed as the one copied from.
  DeltaReadHandle* from = AsReadHandle(AsDeltaHandle(from_handle));
  if (from->copy_at_offsets && !SeekForCopy(from, offset)) return FALSE;
  if (from->in_compressed) return CopyInflated(from, to, length);
  guint8 block[kCopyPieceBytes];
  while (length > 0) {
    size_t n = length < kCopyPieceBytes ? length : kCopyPieceBytes;
    if (!from->in_read(from, block, n)) {
      DeltaError("read failed: %s\n", SystemErrorText());
      return FALSE;
    }
    // This counts the bytes for the handle read from; HandleWrite counts them again for the
    // output, which has a digest of its own.
    FeedDigest(from, block, n);
    from->position += static_cast<uint32_t>(n);
    if (!HandleWrite(to_handle, block, n)) return FALSE;
    length -= static_cast<guint>(n);
  }
  return TRUE;
}

// The library gets its own copy of the name, to be freed with g_free.
const gchar* HandleGetName(FileHandle* handle) { return g_strdup(AsDeltaHandle(handle)->name); }

// The entries are matched by position, so their order must follow the fields of HandleFuncTable.
// NewHandle gives this one table to handles of every type, which is why functions such as
// HandleCopy and HandleClose look at the type first.
const HandleFuncTable DeltaHandleOps = {
    HandleLength,      PagedPages,  PagedPageSize, PagedMapPage, PagedUnmapPage,
    HandleChecksumMd5, HandleClose, HandleWrite,   HandleCopy,   HandleGetU32,
    HandlePutU32,      HandleRead,  HandleGetName,
};

}  // namespace deltaup::delta
