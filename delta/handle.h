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

enum : uint32_t {
  READ_TYPE = 1,
  SOURCE_TYPE = 3,  // READ_TYPE | 2
  WRITE_TYPE = 4,
};

using deltaup::delta::ApplyContext;
using deltaup::delta::LibraryCall;

struct DeltaFileHandle;
struct DeltaReadHandle;
struct DeltaWriteHandle;
struct LruPool;

// One page of a source handle's cache.
struct LRU {
  LRU* prev;
  LRU* next;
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
  DeltaMd5Ctx md5_ctx;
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
  // A segment being inflated ahead for a later set_segment (ahead, from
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
  LRU* lru_head;
  LRU* lru_tail;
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

inline FileHandle* as_file_handle(DeltaFileHandle* fh) { return &fh->ops; }
inline DeltaFileHandle* as_delta_handle(FileHandle* fh) {
  return reinterpret_cast<DeltaFileHandle*>(fh);
}
// The kinds, for a handle whose type says it is one.
inline DeltaReadHandle* as_read_handle(DeltaFileHandle* fh) {
  g_assert(fh->type == READ_TYPE);
  return static_cast<DeltaReadHandle*>(fh);
}
inline DeltaSourceHandle* as_source_handle(DeltaFileHandle* fh) {
  g_assert(fh->type == SOURCE_TYPE);
  return static_cast<DeltaSourceHandle*>(fh);
}
inline DeltaWriteHandle* as_write_handle(DeltaFileHandle* fh) {
  g_assert(fh->type == WRITE_TYPE);
  return static_cast<DeltaWriteHandle*>(fh);
}

// Opening, segments and release. Each handle belongs to the context it is
// opened in.
DeltaReadHandle* open_delta_handle(ApplyContext* context, const char* path);
DeltaSourceHandle* open_source_handle(ApplyContext* context, const char* path,
                                      gboolean* compressed);
// A source handle over the file as it is, never expanded.
DeltaSourceHandle* open_raw_source_handle(ApplyContext* context, const char* path);
DeltaWriteHandle* open_write_handle(ApplyContext* context, int out_fd, const char* name);
// The same over a descriptor the caller keeps open (the handle reads a
// duplicate of it, through its own offset only where it must); name is
// for messages and must outlive the handle.
DeltaReadHandle* open_delta_handle_fd(ApplyContext* context, int fd, const char* name);
DeltaSourceHandle* open_source_handle_fd(ApplyContext* context, int fd, const char* name,
                                         gboolean* compressed);
int compress_output(DeltaWriteHandle* fh);
int set_segment(DeltaReadHandle* fh, uint32_t start, uint32_t end, gboolean compressed);
// The same for a segment that is read twice (the control): a compressed one's
// inflated bytes are kept, and setting it again starts again from them.
int set_kept_segment(DeltaReadHandle* fh, uint32_t start, uint32_t end, gboolean compressed);
gboolean seek_to(DeltaReadHandle* fh, uint32_t offset);
gboolean finish_write(DeltaWriteHandle* fh);
// Closes a delta or source handle's files and removes its expanded copy.
void release_read_handle(DeltaFileHandle* fh);
char* uncompress_to_temp(ApplyContext* context, const char* path);
char* uncompress_fd_to_temp(ApplyContext* context, int fd, const char* name);
// Creates "<tmp>/xd-<pid>.<n>" exclusively with the context's next free
// number and returns its name with the open descriptor in fd_out.
char* make_temp_name(ApplyContext* context, int* fd_out);

// Table operations, also called directly by the driver.
gssize handle_length(FileHandle* fh);
gssize handle_read(FileHandle* fh, guint8* bytes, gsize count);
gboolean handle_write(FileHandle* fh, const guint8* bytes, gsize count);
gboolean handle_get_u32(FileHandle* fh, guint32* value);
gboolean handle_put_u32(FileHandle* fh, guint32 value);
gboolean handle_close(FileHandle* fh, gint flags);
const guint8* handle_checksum_md5(FileHandle* fh);
gboolean handle_copy(FileHandle* from, FileHandle* to, guint offset, guint length);
const gchar* handle_get_name(FileHandle* fh);

// The stream copy passes the delta's data in pieces of this size, and the
// output's progress counts them.
const size_t COPY_PIECE_BYTES = 1024;
// Writes count bytes of a stream copy at once, as writes of its pieces would.
gboolean write_copied_run(DeltaWriteHandle* to, const guint8* bytes, size_t count);

// The source handle's page cache.
extern const uint32_t PAGE_SIZE_BYTES;
// Resident pages per source handle: far more than in-order copying keeps,
// far less than a large file.
extern const uint32_t max_mapped_pages;
void init_page_cache(DeltaSourceHandle* fh);
void free_page_cache(DeltaSourceHandle* fh);
gssize paged_pages(FileHandle* fh);
gssize paged_page_size(FileHandle* fh);
gssize paged_map_page(FileHandle* fh, guint pgno, const guint8** mem);
gboolean paged_unmap_page(FileHandle* fh, guint pgno, const guint8** mem);
const guint8* paged_checksum_md5(DeltaSourceHandle* fh);
gboolean paged_copy(DeltaSourceHandle* from, DeltaWriteHandle* to, uint32_t offset,
                    uint32_t length);

// A new 16-byte copy of the handle's digest, for the caller to release.
const guint8* copy_of_digest(const DeltaFileHandle* fh);

// Frees a handle record (of any kind, or none) after its release or
// finish_write.
void free_handle(DeltaFileHandle* fh);

#endif  // DELTAUP_DELTA_HANDLE_H_
