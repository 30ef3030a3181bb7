// The source handle's cache of 1 MiB pages, with reference counts, a list in
// order of last use, and an MD5 fed in page order.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "delta/diagnostics.h"
#include "delta/handle.h"

const uint32_t PAGE_SIZE_BYTES = 1u << 20;
const uint32_t max_mapped_pages = 64;

namespace {

const unsigned PAGE_SHIFT = 20;
const size_t LRU_BLOCK_RECORDS = 1u << 9;

// Stands for the bytes of an empty last page; never written, read or
// released.
const guint8 EMPTY_PAGE[1] = {0};
guint8* empty_page_marker() { return const_cast<guint8*>(EMPTY_PAGE); }

}  // namespace

// Allocate-only pool of LRU records in blocks of 512, released together.
struct LruPool {
  GPtrArray* blocks;
  size_t used_in_last;
};

namespace {

LruPool* lru_pool_new() {
  LruPool* pool = g_new0(LruPool, 1);
  pool->blocks = g_ptr_array_new();
  pool->used_in_last = LRU_BLOCK_RECORDS;
  return pool;
}

LRU* lru_pool_alloc0(LruPool* pool) {
  if (pool->used_in_last == LRU_BLOCK_RECORDS) {
    g_ptr_array_add(pool->blocks, g_new0(LRU, LRU_BLOCK_RECORDS));
    pool->used_in_last = 0;
  }
  LRU* block = static_cast<LRU*>(g_ptr_array_index(pool->blocks, pool->blocks->len - 1));
  return &block[pool->used_in_last++];
}

void lru_pool_destroy(LruPool* pool) {
  for (guint i = 0; i < pool->blocks->len; i++) g_free(g_ptr_array_index(pool->blocks, i));
  g_ptr_array_free(pool->blocks, TRUE);
  g_free(pool);
}

uint32_t last_page(const DeltaSourceHandle* fh) { return fh->file_length >> PAGE_SHIFT; }

gssize page_size_of(const DeltaSourceHandle* fh, uint32_t pgno) {
  uint32_t last = last_page(fh);
  if (pgno > last) return -1;
  if (pgno == last) return fh->file_length & (PAGE_SIZE_BYTES - 1);
  return PAGE_SIZE_BYTES;
}

void lru_unlink(DeltaSourceHandle* fh, LRU* lru) {
  if (lru->prev != nullptr)
    lru->prev->next = lru->next;
  else
    fh->lru_head = lru->next;
  if (lru->next != nullptr)
    lru->next->prev = lru->prev;
  else
    fh->lru_tail = lru->prev;
  lru->prev = lru->next = nullptr;
}

void lru_push_head(DeltaSourceHandle* fh, LRU* lru) {
  lru->prev = nullptr;
  lru->next = fh->lru_head;
  if (fh->lru_head != nullptr) fh->lru_head->prev = lru;
  fh->lru_head = lru;
  if (fh->lru_tail == nullptr) fh->lru_tail = lru;
}

void release_buffer(LRU* lru) {
  if (lru->buffer != empty_page_marker()) g_free(lru->buffer);
  lru->buffer = nullptr;
}

// Releases the least recently used page that is not mapped. A whole page's
// buffer is handed back for the next page to be read into: its memory has
// been touched already, and a fresh page costs a fault per 4 KiB.
guint8* evict_one(DeltaSourceHandle* fh) {
  LRU* lru_dead = fh->lru_tail;
  while (lru_dead != nullptr && lru_dead->refs > 0) lru_dead = lru_dead->prev;
  if (lru_dead == nullptr) return nullptr;
  g_assert(lru_dead->buffer);
  lru_unlink(fh, lru_dead);
  fh->lru_count -= 1;
  if (page_size_of(fh, lru_dead->pgno) != PAGE_SIZE_BYTES) {
    release_buffer(lru_dead);
    return nullptr;
  }
  guint8* spare = lru_dead->buffer;
  lru_dead->buffer = nullptr;
  return spare;
}

void feed_page(DeltaSourceHandle* fh, const guint8* bytes, gssize size) {
  if (size > 0) delta_md5_update(&fh->md5_ctx, bytes, size);
  fh->digest_pgno += 1;
  if (fh->digest_pgno > last_page(fh)) delta_md5_final(fh->digest, &fh->md5_ctx);
}

bool read_page(DeltaSourceHandle* fh, uint32_t pgno, guint8* buffer, gssize size) {
  off_t start = static_cast<off_t>(pgno) << PAGE_SHIFT;
  if (lseek(fh->fd, start, SEEK_SET) < 0) {
    delta_error("lseek failed: %s\n", system_error_text());
    return false;
  }
  gssize done = 0;
  while (done < size) {
    errno = 0;
    ssize_t got = read(fh->fd, buffer + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      delta_error("read failed: %s\n", system_error_text());
      return false;
    }
    done += got;
  }
  return true;
}

// Makes page pgno resident; a page that cannot be read is dropped again.
bool load_page(DeltaSourceHandle* fh, LRU* lru, gssize size) {
  guint8* spare = fh->lru_count >= fh->page_limit ? evict_one(fh) : nullptr;
  g_assert(fh->lru_count < fh->page_limit);
  fh->lru_count += 1;
  if (spare != nullptr && size != PAGE_SIZE_BYTES) {
    g_free(spare);
    spare = nullptr;
  }
  if (size == 0) {
    lru->buffer = empty_page_marker();
  } else {
    lru->buffer = spare != nullptr ? spare : static_cast<guint8*>(g_malloc(size));
    if (!read_page(fh, lru->pgno, lru->buffer, size)) {
      lru_unlink(fh, lru);
      fh->lru_count -= 1;
      release_buffer(lru);
      return false;
    }
  }
  if (lru->pgno == fh->digest_pgno) {
    if (fh->lazy_digest)
      fh->digest_pgno += 1;
    else
      feed_page(fh, lru->buffer, fh->context->no_verify ? 0 : size);
  }
  return true;
}

}  // namespace

void init_page_cache(DeltaSourceHandle* fh) {
  fh->page_limit = max_mapped_pages;
  // Outside no_verify the digest covers every page once, in order, however
  // the pages were loaded; so it is computed only if it is asked for.
  fh->lazy_digest = !fh->context->no_verify;
  fh->lru_table = g_ptr_array_new();
  fh->lru_chunk = lru_pool_new();
  fh->lru_head = fh->lru_tail = nullptr;
}

gssize paged_pages(FileHandle* handle) {
  DeltaSourceHandle* fh = as_source_handle(as_delta_handle(handle));
  g_assert(fh->type & READ_TYPE);
  return last_page(fh);
}

gssize paged_page_size(FileHandle* handle) {
  g_assert(as_delta_handle(handle)->type & READ_TYPE);
  return PAGE_SIZE_BYTES;
}

gssize paged_map_page(FileHandle* handle, guint pgno, const guint8** mem) {
  DeltaSourceHandle* fh = as_source_handle(as_delta_handle(handle));
  g_assert(fh->type & READ_TYPE);
  if (fh->lru_table->len < pgno + 1) g_ptr_array_set_size(fh->lru_table, pgno + 1);
  LRU* lru = static_cast<LRU*>(g_ptr_array_index(fh->lru_table, pgno));
  if (lru == nullptr) {
    lru = lru_pool_alloc0(fh->lru_chunk);
    lru->pgno = pgno;
    g_ptr_array_index(fh->lru_table, pgno) = lru;
  } else if (lru->buffer != nullptr) {
    lru_unlink(fh, lru);
  }
  lru_push_head(fh, lru);
  gssize size = page_size_of(fh, pgno);
  if (size < 0) {
    lru_unlink(fh, lru);
    return -1;
  }
  if (lru->buffer == nullptr && !load_page(fh, lru, size)) return -1;
  *mem = lru->buffer;
  lru->refs += 1;
  return size;
}

gboolean paged_unmap_page(FileHandle* handle, guint pgno, const guint8** mem) {
  DeltaSourceHandle* fh = as_source_handle(as_delta_handle(handle));
  g_assert(fh->type & READ_TYPE);
  g_assert(pgno < fh->lru_table->len);
  LRU* lru = static_cast<LRU*>(g_ptr_array_index(fh->lru_table, pgno));
  g_assert(lru && lru->refs > 0);
  g_assert(lru->buffer == (*mem));
  *mem = nullptr;
  lru->refs -= 1;
  return TRUE;
}

namespace {

bool feed_remaining_pages(DeltaSourceHandle* fh) {
  FileHandle* handle = as_file_handle(fh);
  uint32_t last = last_page(fh);
  if (fh->md5_pgno > last) return true;
  while (fh->md5_pgno <= last) {
    uint32_t pgno = fh->md5_pgno;
    const guint8* page = nullptr;
    gssize size = paged_map_page(handle, pgno, &page);
    if (size < 0) return false;
    if (size > 0) delta_md5_update(&fh->md5_ctx, page, size);
    fh->md5_pgno += 1;
    paged_unmap_page(handle, pgno, &page);
  }
  delta_md5_final(fh->digest, &fh->md5_ctx);
  return true;
}

}  // namespace

const guint8* paged_checksum_md5(DeltaSourceHandle* fh) {
  FileHandle* handle = as_file_handle(fh);
  if (fh->lazy_digest && !feed_remaining_pages(fh)) return nullptr;
  while (!fh->lazy_digest && fh->digest_pgno <= last_page(fh)) {
    uint32_t pgno = fh->digest_pgno;
    const guint8* page = nullptr;
    gssize size = paged_map_page(handle, pgno, &page);
    if (size < 0) return nullptr;
    // A page that was resident before its turn has not been fed yet.
    if (fh->digest_pgno == pgno) feed_page(fh, page, size);
    if (!paged_unmap_page(handle, pgno, &page)) return nullptr;
  }
  return copy_of_digest(fh);
}

gboolean paged_copy(DeltaSourceHandle* from, DeltaWriteHandle* to, uint32_t offset,
                    uint32_t length) {
  FileHandle* handle = as_file_handle(from);
  while (length > 0) {
    g_assert(from->type & READ_TYPE);
    uint32_t pgno = offset >> PAGE_SHIFT;
    uint32_t in = offset & (PAGE_SIZE_BYTES - 1);
    uint32_t last = last_page(from);
    if (pgno > last) {
      delta_error("unexpected EOF in %s\n", from->name);
      return FALSE;
    }
    int64_t available = PAGE_SIZE_BYTES - in;
    if (pgno == last) available = page_size_of(from, pgno) - static_cast<int64_t>(in);
    if (available <= 0) {
      delta_error("unexpected EOF in %s\n", from->name);
      return FALSE;
    }
    uint32_t n = length < available ? length : static_cast<uint32_t>(available);
    if (from->copy_mem != nullptr && from->copy_pgno != pgno &&
        !paged_unmap_page(handle, from->copy_pgno, &from->copy_mem))
      return FALSE;
    if (from->copy_mem == nullptr) {
      from->copy_pgno = pgno;
      if (paged_map_page(handle, pgno, &from->copy_mem) < 0) return FALSE;
    }
    if (!handle_write(as_file_handle(to), from->copy_mem + in, n)) return FALSE;
    if (!paged_unmap_page(handle, pgno, &from->copy_mem)) return FALSE;
    offset += n;
    length -= n;
  }
  return TRUE;
}

void free_page_cache(DeltaSourceHandle* fh) {
  if (fh == nullptr) return;
  while (fh->lru_head != nullptr) {
    LRU* lru = fh->lru_head;
    lru_unlink(fh, lru);
    release_buffer(lru);
  }
  fh->lru_count = 0;
  if (fh->lru_table != nullptr) g_ptr_array_free(fh->lru_table, TRUE);
  fh->lru_table = nullptr;
  if (fh->lru_chunk != nullptr) lru_pool_destroy(fh->lru_chunk);
  fh->lru_chunk = nullptr;
}
