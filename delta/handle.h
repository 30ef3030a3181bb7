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

#include "delta/delta.h"
#include "delta/md5.h"
#include "delta/xdelta_lib.h"

enum : uint32_t {
  READ_TYPE = 1,
  SOURCE_TYPE = 3,  // READ_TYPE | 2
  WRITE_TYPE = 4,
};

struct DeltaFileHandle;
struct LruPool;

// One page of a source handle's cache.
struct LRU {
  LRU* prev;
  LRU* next;
  int refs;
  uint32_t pgno;
  guint8* buffer;
};

typedef gboolean (*DeltaStreamIo)(DeltaFileHandle* fh, guint8* bytes, size_t count);
typedef gboolean (*DeltaStreamOut)(DeltaFileHandle* fh, const guint8* bytes, size_t count);
typedef gboolean (*DeltaStreamClose)(DeltaFileHandle* fh);

struct DeltaFileHandle {
  FileHandle ops;  // ops.table is DeltaHandleOps; must stay the first field
  uint32_t file_length;
  uint32_t type;
  const char* name;
  char* cleanup_name;
  guint8 digest[16];
  DeltaMd5Ctx md5_ctx;
  int out_fd;
  void* out_stream;  // FILE* or gzFile
  DeltaStreamOut out_write;
  DeltaStreamClose out_close;
  GPtrArray* lru_table;
  LRU* lru_head;
  LRU* lru_tail;
  LruPool* lru_chunk;
  uint32_t lru_count;
  uint32_t seg_start;
  uint32_t seg_end;
  uint32_t position;
  void* in_stream;  // FILE* or gzFile
  DeltaStreamIo in_read;
  DeltaStreamClose in_close;
  gboolean in_compressed;
  const guint8* copy_mem;
  uint32_t copy_pgno;
  gboolean digest_done;
  gboolean reopen_pending;
  uint32_t digest_pgno;
  int fd;
  // Paged handles: pages that may be resident at once, and the source's MD5
  // kept for checksum_md5 instead of being fed as pages load (lazy_digest,
  // chosen when the handle opens outside no_verify; md5_pgno is then the
  // next page to feed).
  uint32_t page_limit;
  // A gzip segment's inflated bytes (delta/inflated_segment.h): those from
  // gzip_buffer_start to gzip_buffer_end not yet handed out. A kept segment
  // (segment_kept, from kept_start to kept_end) holds every byte from its
  // first in the buffer. Its digest covers the bytes from digest_start (a
  // position) to position, and is made when it is asked for.
  guint8* gzip_buffer;
  size_t gzip_buffer_start;
  size_t gzip_buffer_end;
  gboolean lazy_digest;
  uint32_t md5_pgno;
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

extern const HandleFuncTable DeltaHandleOps;

// Process-wide state shared by all handles (one patch command at a time).
extern gboolean no_verify;
extern DeltaProgressHook progress_hook;
extern void* progress_user;
extern gboolean durable_output;
extern uint32_t progress_done;
extern uint32_t progress_total;
extern int temp_counter;

inline FileHandle* as_file_handle(DeltaFileHandle* fh) { return &fh->ops; }
inline DeltaFileHandle* as_delta_handle(FileHandle* fh) {
  return reinterpret_cast<DeltaFileHandle*>(fh);
}

// Opening, segments and release.
DeltaFileHandle* open_delta_handle(const char* path);
DeltaFileHandle* open_source_handle(const char* path, gboolean* compressed);
// A source handle over the file as it is, never expanded.
DeltaFileHandle* open_raw_source_handle(const char* path);
DeltaFileHandle* open_write_handle(int out_fd, const char* name);
DeltaFileHandle* open_file_handle(const char* path_to_open, const char* name);
// The same over a descriptor the caller keeps open (the handle reads a
// duplicate of it, through its own offset only where it must); name is
// for messages and must outlive the handle.
DeltaFileHandle* open_delta_handle_fd(int fd, const char* name);
DeltaFileHandle* open_source_handle_fd(int fd, const char* name, gboolean* compressed);
DeltaFileHandle* open_file_handle_fd(int fd, const char* name);
int compress_output(DeltaFileHandle* fh);
int set_segment(DeltaFileHandle* fh, uint32_t start, uint32_t end, gboolean compressed);
// The same for a segment that is read twice (the control): a compressed one's
// inflated bytes are kept, and setting it again starts again from them.
int set_kept_segment(DeltaFileHandle* fh, uint32_t start, uint32_t end, gboolean compressed);
gboolean seek_to(DeltaFileHandle* fh, uint32_t offset);
gboolean finish_write(DeltaFileHandle* fh);
void release_read_handle(DeltaFileHandle* fh);
char* uncompress_to_temp(const char* path);
char* uncompress_fd_to_temp(int fd, const char* name);
// Creates "<tmp>/xd-<pid>.<n>" exclusively with the next free number and
// returns its name with the open descriptor in fd_out.
char* make_temp_name(int* fd_out);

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
gboolean write_copied_run(DeltaFileHandle* to, const guint8* bytes, size_t count);

// The source handle's page cache.
extern const uint32_t PAGE_SIZE_BYTES;
// Resident pages per source handle: far more than in-order copying keeps,
// far less than a large file.
extern const uint32_t max_mapped_pages;
void init_page_cache(DeltaFileHandle* fh);
void free_page_cache(DeltaFileHandle* fh);
gssize paged_pages(FileHandle* fh);
gssize paged_page_size(FileHandle* fh);
gssize paged_map_page(FileHandle* fh, guint pgno, const guint8** mem);
gboolean paged_unmap_page(FileHandle* fh, guint pgno, const guint8** mem);
const guint8* paged_checksum_md5(DeltaFileHandle* fh);
gboolean paged_copy(DeltaFileHandle* from, DeltaFileHandle* to, uint32_t offset, uint32_t length);

// A new 16-byte copy of the handle's digest, for the caller to release.
const guint8* copy_of_digest(const DeltaFileHandle* fh);

// Frees a handle record after its release or finish_write.
void free_handle(DeltaFileHandle* fh);

#endif  // DELTAUP_DELTA_HANDLE_H_
