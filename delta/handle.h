// The delta driver's file handles: the delta file (read through a buffered or
// gzip stream, confined to one segment), the source file (read through 1 MiB
// pages) and the output (written through a buffered or gzip stream with
// running MD5 and progress). The delta library reaches them only through
// the thirteen operations of DeltaHandleOps.
#ifndef DELTAUP_DELTA_HANDLE_H_
#define DELTAUP_DELTA_HANDLE_H_

#include <glib.h>

#include <cstddef>
#include <cstdint>

#include "delta/apply_context.h"
#include "delta/delta.h"
#include "delta/md5.h"
#include "delta/xdelta_lib.h"

namespace deltaup::delta {

enum : uint32_t {
  kReadType = 1,
  kSourceType = 3,  // kReadType | 2
  kWriteType = 4,
};

struct DeltaFileHandle;
struct DeltaReadHandle;
struct DeltaWriteHandle;
struct LruPool;

// One page of a source handle's cache.
struct CachedPage {
  CachedPage* prev;
  CachedPage* next;
  int refs;
  uint32_t pgno;
  guint8* buffer;
};

typedef gboolean (*DeltaStreamIo)(DeltaReadHandle* fh, guint8* bytes, size_t count);
typedef gboolean (*DeltaStreamIn)(DeltaReadHandle* fh);
typedef gboolean (*DeltaStreamOut)(DeltaWriteHandle* fh, const guint8* bytes, size_t count);
typedef gboolean (*DeltaStreamClose)(DeltaWriteHandle* fh);

// What every handle has. The library sees its first field; type tells which
// of the three kinds below it is.
struct DeltaFileHandle {
  FileHandle ops;         // ops.table is DeltaHandleOps; must stay the first field
  ApplyContext* context;  // the call's, which outlives the handle
  uint32_t type;
  const char* name;
  char* cleanup_name;  // an expanded gzip input's copy, removed on release
  int fd;
  uint32_t file_length;
  // The bytes the handle stands for: a segment of the file read, or all
  // of it; an output's are the bytes written since its last close.
  uint32_t seg_start;
  uint32_t seg_end;
  guint8 digest[16];
  Md5Context md5_ctx;
};

// The delta file: read through a buffered or gzip stream, confined to one
// segment.
struct DeltaReadHandle : DeltaFileHandle {
  uint32_t position;
  void* in_stream;  // FILE* or SegmentInflater*
  DeltaStreamIo in_read;
  DeltaStreamIn in_close;
  gboolean in_compressed;
  gboolean digest_done;
  // A gzip segment's inflated bytes (delta/inflated_segment.h): those from
  // gzip_buffer_start to gzip_buffer_end not yet handed out. A kept segment
  // (segment_kept, from kept_start to kept_end) holds every byte from its
  // first in the buffer. Its digest covers the bytes from digest_start (a
  // position) to position, and is made when it is asked for.
  guint8* gzip_buffer;
  size_t gzip_buffer_start;
  size_t gzip_buffer_end;
  size_t gzip_buffer_size;
  uint32_t digest_start;
  gboolean segment_kept;
  uint32_t kept_start;
  uint32_t kept_end;
  // A segment being inflated ahead for a later SetSegment (ahead, from
  // ahead_start to ahead_end); once set, it is the stream (segment_ahead)
  // and gzip_buffer is its current step.
  void* ahead;
  uint32_t ahead_start;
  uint32_t ahead_end;
  gboolean segment_ahead;
  // The delta's patch data is not marked sequential: its copies name any
  // offsets, which are followed, instead of taking the next bytes.
  gboolean copy_at_offsets;
};

// The source file: read through 1 MiB pages (delta/page_cache.cc).
struct DeltaSourceHandle : DeltaFileHandle {
  GPtrArray* lru_table;
  CachedPage* lru_head;
  CachedPage* lru_tail;
  LruPool* lru_chunk;
  uint32_t lru_count;
  // Pages that may be resident at once.
  uint32_t page_limit;
  const guint8* copy_mem;
  uint32_t copy_pgno;
  // The source's MD5, kept for checksum_md5 instead of being fed as pages
  // load (lazy_digest, chosen when the handle opens outside no_verify;
  // md5_pgno is then the next page to feed).
  uint32_t digest_pgno;
  gboolean lazy_digest;
  uint32_t md5_pgno;
};

// The output: written through a buffered or gzip stream with running MD5
// and progress.
struct DeltaWriteHandle : DeltaFileHandle {
  int out_fd;
  void* out_stream;  // OutputPipeline* or gzFile
  DeltaStreamOut out_write;
  DeltaStreamClose out_close;
  gboolean reopen_pending;
};

extern const HandleFuncTable DeltaHandleOps;

inline FileHandle* AsFileHandle(DeltaFileHandle* fh) { return &fh->ops; }
inline DeltaFileHandle* AsDeltaHandle(FileHandle* fh) {
  return reinterpret_cast<DeltaFileHandle*>(fh);
}
// The kinds, for a handle whose type says it is one.
inline DeltaReadHandle* AsReadHandle(DeltaFileHandle* fh) {
  g_assert(fh->type == kReadType);
  return static_cast<DeltaReadHandle*>(fh);
}
inline DeltaSourceHandle* AsSourceHandle(DeltaFileHandle* fh) {
  g_assert(fh->type == kSourceType);
  return static_cast<DeltaSourceHandle*>(fh);
}
inline DeltaWriteHandle* AsWriteHandle(DeltaFileHandle* fh) {
  g_assert(fh->type == kWriteType);
  return static_cast<DeltaWriteHandle*>(fh);
}

// Opening, segments and release. Each handle belongs to the context it is
// opened in.
DeltaReadHandle* OpenDeltaHandle(ApplyContext* context, const char* path);
DeltaSourceHandle* OpenSourceHandle(ApplyContext* context, const char* path, gboolean* compressed);
// A source handle over the file as it is, never expanded.
DeltaSourceHandle* OpenRawSourceHandle(ApplyContext* context, const char* path);
DeltaWriteHandle* OpenWriteHandle(ApplyContext* context, int out_fd, const char* name);
// The same over a descriptor the caller keeps open (the handle reads a
// duplicate of it, through its own offset only where it must); name is
// for messages and must outlive the handle.
DeltaReadHandle* OpenDeltaHandleFd(ApplyContext* context, int fd, const char* name);
DeltaSourceHandle* OpenSourceHandleFd(ApplyContext* context, int fd, const char* name,
                                      gboolean* compressed);
int CompressOutput(DeltaWriteHandle* fh);
int SetSegment(DeltaReadHandle* fh, uint32_t start, uint32_t end, gboolean compressed);
// The same for a segment that is read twice (the control): a compressed one's
// inflated bytes are kept, and setting it again starts again from them.
int SetKeptSegment(DeltaReadHandle* fh, uint32_t start, uint32_t end, gboolean compressed);
gboolean SeekTo(DeltaReadHandle* fh, uint32_t offset);
gboolean FinishWrite(DeltaWriteHandle* fh);
// Closes a delta or source handle's files and removes its expanded copy.
void ReleaseReadHandle(DeltaFileHandle* fh);
char* UncompressToTemp(ApplyContext* context, const char* path);
char* UncompressFdToTemp(ApplyContext* context, int fd, const char* name);
// Creates "<tmp>/xd-<pid>.<n>" exclusively with the context's next free
// number and returns its name with the open descriptor in fd_out.
char* MakeTempName(ApplyContext* context, int* fd_out);

// Table operations, also called directly by the driver.
gssize HandleLength(FileHandle* fh);
gssize HandleRead(FileHandle* fh, guint8* bytes, gsize count);
gboolean HandleWrite(FileHandle* fh, const guint8* bytes, gsize count);
gboolean HandleGetU32(FileHandle* fh, guint32* value);
gboolean HandlePutU32(FileHandle* fh, guint32 value);
gboolean HandleClose(FileHandle* fh, gint flags);
const guint8* HandleChecksumMd5(FileHandle* fh);
gboolean HandleCopy(FileHandle* from, FileHandle* to, guint offset, guint length);
const gchar* HandleGetName(FileHandle* fh);

// The stream copy passes the delta's data in pieces of this size, and the
// output's progress counts them.
const size_t kCopyPieceBytes = 1024;
// Writes count bytes of a stream copy at once, as writes of its pieces would.
gboolean WriteCopiedRun(DeltaWriteHandle* to, const guint8* bytes, size_t count);

// The source handle's page cache.
extern const uint32_t kPageSizeBytes;
// Resident pages per source handle: far more than in-order copying keeps,
// far less than a large file.
extern const uint32_t kMaxMappedPages;
void InitPageCache(DeltaSourceHandle* fh);
void FreePageCache(DeltaSourceHandle* fh);
gssize PagedPages(FileHandle* fh);
gssize PagedPageSize(FileHandle* fh);
gssize PagedMapPage(FileHandle* fh, guint pgno, const guint8** mem);
gboolean PagedUnmapPage(FileHandle* fh, guint pgno, const guint8** mem);
const guint8* PagedChecksumMd5(DeltaSourceHandle* fh);
gboolean PagedCopy(DeltaSourceHandle* from, DeltaWriteHandle* to, uint32_t offset, uint32_t length);

// A new 16-byte copy of the handle's digest, for the caller to release.
const guint8* CopyOfDigest(const DeltaFileHandle* fh);

// Frees a handle record (of any kind, or none) after its release or
// FinishWrite.
void FreeHandle(DeltaFileHandle* fh);

}  // namespace deltaup::delta

#endif  // DELTAUP_DELTA_HANDLE_H_
