// The source handle's cache of 1 MiB pages, with reference counts, a list in
// order of last use, and an MD5 fed in page order.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "delta/diagnostics.h"
#include "delta/handle.h"

namespace deltaup::delta {

// Serves a source file as pages that are read on demand and kept until the cache is full.
// PagedMapPage finds or loads a page, moves it to the head of the list and counts a reference;
// PagedUnmapPage drops the reference but leaves the page resident. LoadPage makes room by evicting
// from the tail, passing over mapped pages. PagedCopy and the checksum go through the same map and
// unmap pair, so they share the cache and its limit. InitPageCache must run first, and
// FreePageCache ends the life of every buffer.
const uint32_t kPageSizeBytes = 1u << 20;
// The limit on resident pages, mapped or not: 64 MiB of buffers at most.
const uint32_t kMaxMappedPages = 64;

namespace {

// Must stay the base-2 logarithm of kPageSizeBytes.
const unsigned kPageShift = 20;
const size_t kLruBlockRecords = 1u << 9;

// Stands for the bytes of an empty last page; never written, read or
// released.
const guint8 EMPTY_PAGE[1] = {0};
guint8* EmptyPageMarker() { return const_cast<guint8*>(EMPTY_PAGE); }

}  // namespace

// Allocate-only pool of CachedPage records in blocks of 512, released together.
struct LruPool {
  GPtrArray* blocks;
  size_t used_in_last;
};

namespace {

LruPool* LruPoolNew() {
  LruPool* pool = g_new0(LruPool, 1);
  pool->blocks = g_ptr_array_new();
  // Counts as full while there is no block yet, so that the first allocation adds one.
  pool->used_in_last = kLruBlockRecords;
  return pool;
}

// Records come zeroed (no buffer, no references, no links) and never move, so the table and the
// list can hold plain pointers to them.
CachedPage* LruPoolAlloc0(LruPool* pool) {
  if (pool->used_in_last == kLruBlockRecords) {
    g_ptr_array_add(pool->blocks, g_new0(CachedPage, kLruBlockRecords));
    pool->used_in_last = 0;
  }
  CachedPage* block =
      static_cast<CachedPage*>(g_ptr_array_index(pool->blocks, pool->blocks->len - 1));
  return &block[pool->used_in_last++];
}

// Frees the records only; their page buffers must have been released before.
void LruPoolDestroy(LruPool* pool) {
  for (guint i = 0; i < pool->blocks->len; i++) g_free(g_ptr_array_index(pool->blocks, i));
  g_ptr_array_free(pool->blocks, TRUE);
  g_free(pool);
}

// A length that is a multiple of the page size ends in an empty page: 2 MiB gives last page 2, of
// 0 bytes, and 2.5 MiB also gives 2, of half a MiB.
uint32_t LastPage(const DeltaSourceHandle* fh) { return fh->file_length >> kPageShift; }

gssize PageSizeOf(const DeltaSourceHandle* fh, uint32_t pgno) {
  uint32_t last = LastPage(fh);
  if (pgno > last) return -1;
  if (pgno == last) return fh->file_length & (kPageSizeBytes - 1);
  return kPageSizeBytes;
}

// The page must be on the list: null links are taken to mean head and tail, so unlinking a page
// that is not listed would empty the list. Between calls a page is listed exactly when it has a
// buffer.
void LruUnlink(DeltaSourceHandle* fh, CachedPage* lru) {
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

void LruPushHead(DeltaSourceHandle* fh, CachedPage* lru) {
  lru->prev = nullptr;
  lru->next = fh->lru_head;
  if (fh->lru_head != nullptr) fh->lru_head->prev = lru;
  fh->lru_head = lru;
  if (fh->lru_tail == nullptr) fh->lru_tail = lru;
}

void ReleaseBuffer(CachedPage* lru) {
  if (lru->buffer != EmptyPageMarker()) g_free(lru->buffer);
  lru->buffer = nullptr;
}

// Releases the least recently used page that is not mapped. A whole page's
// buffer is handed back for the next page to be read into: its memory has
// been touched already, and a fresh page costs a fault per 4 KiB.
guint8* EvictOne(DeltaSourceHandle* fh) {
  CachedPage* lru_dead = fh->lru_tail;
  while (lru_dead != nullptr && lru_dead->refs > 0) lru_dead = lru_dead->prev;
  if (lru_dead == nullptr) return nullptr;
  // The page being loaded is already at the head, still without a buffer. At least one resident
  // page must therefore be unmapped when the cache is full, or the scan arrives at the new page
  // and stops here.
  g_assert(lru_dead->buffer);
  LruUnlink(fh, lru_dead);
  fh->lru_count -= 1;
  // A short last page has a buffer of just its own size, too small for another page to be read
  // into.
  if (PageSizeOf(fh, lru_dead->pgno) != kPageSizeBytes) {
    ReleaseBuffer(lru_dead);
    return nullptr;
  }
  guint8* spare = lru_dead->buffer;
  lru_dead->buffer = nullptr;
  return spare;
}

void FeedPage(DeltaSourceHandle* fh, const guint8* bytes, gssize size) {
  if (size > 0) Md5Update(&fh->md5_ctx, bytes, size);
  fh->digest_pgno += 1;
  // Passing the last page closes the digest, so an empty last page must be fed too, though it adds
  // no bytes.
  if (fh->digest_pgno > LastPage(fh)) Md5Final(fh->digest, &fh->md5_ctx);
}

bool ReadPage(DeltaSourceHandle* fh, uint32_t pgno, guint8* buffer, gssize size) {
  // Widened before the shift: page 4096 would start at 4 GiB, which 32 bits cannot hold.
  off_t start = static_cast<off_t>(pgno) << kPageShift;
  if (lseek(fh->fd, start, SEEK_SET) < 0) {
    DeltaError("lseek failed: %s\n", SystemErrorText());
    return false;
  }
  gssize done = 0;
  while (done < size) {
    // read leaves errno alone at end of file; clearing it keeps an older error out of the message.
    errno = 0;
    ssize_t got = read(fh->fd, buffer + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      DeltaError("read failed: %s\n", SystemErrorText());
      return false;
    }
    done += got;
  }
  return true;
}

// Makes page pgno resident; a page that cannot be read is dropped again.
bool LoadPage(DeltaSourceHandle* fh, CachedPage* lru, gssize size) {
  // Null means either that no whole buffer was freed or that there was no need to evict; lru_count
  // tells whether there is room now.
  guint8* spare = fh->lru_count >= fh->page_limit ? EvictOne(fh) : nullptr;
  g_assert(fh->lru_count < fh->page_limit);
  fh->lru_count += 1;
  if (spare != nullptr && size != kPageSizeBytes) {
    g_free(spare);
    spare = nullptr;
  }
  if (size == 0) {
    lru->buffer = EmptyPageMarker();
  } else {
    lru->buffer = spare != nullptr ? spare : static_cast<guint8*>(g_malloc(size));
    if (!ReadPage(fh, lru->pgno, lru->buffer, size)) {
      LruUnlink(fh, lru);
      fh->lru_count -= 1;
      // Also frees a spare taken over from an evicted page, as it belongs to this page by now.
      ReleaseBuffer(lru);
      return false;
    }
  }
  // digest_pgno moves on only when the page next in turn is loaded. With lazy_digest it merely
  // counts; under no_verify such a page is passed over with 0 bytes, and only pages loaded early
  // are left for PagedChecksumMd5 to feed.
  if (lru->pgno == fh->digest_pgno) {
    if (fh->lazy_digest)
      fh->digest_pgno += 1;
    else
      FeedPage(fh, lru->buffer, fh->context->no_verify ? 0 : size);
  }
  return true;
}

}  // namespace

void InitPageCache(DeltaSourceHandle* fh) {
  fh->page_limit = kMaxMappedPages;
  // Outside no_verify the digest covers every page once, in order, however
  // the pages were loaded; so it is computed only if it is asked for.
  fh->lazy_digest = !fh->context->no_verify;
  // Indexed by page number. An entry is null until its page is first mapped, and its record stays
  // after the page is evicted.
  fh->lru_table = g_ptr_array_new();
  fh->lru_chunk = LruPoolNew();
  fh->lru_head = fh->lru_tail = nullptr;
}

gssize PagedPages(FileHandle* handle) {
  DeltaSourceHandle* fh = AsSourceHandle(AsDeltaHandle(handle));
  g_assert(fh->type & kReadType);
  return LastPage(fh);
}

gssize PagedPageSize(FileHandle* handle) {
  g_assert(AsDeltaHandle(handle)->type & kReadType);
  return kPageSizeBytes;
}

// Returns the page's size, 0 for an empty last page, or -1 past the end or when reading fails.
// Each call that does not return -1 needs one PagedUnmapPage, even for size 0.
gssize PagedMapPage(FileHandle* handle, guint pgno, const guint8** mem) {
  DeltaSourceHandle* fh = AsSourceHandle(AsDeltaHandle(handle));
  g_assert(fh->type & kReadType);
  if (fh->lru_table->len < pgno + 1) g_ptr_array_set_size(fh->lru_table, pgno + 1);
  CachedPage* lru = static_cast<CachedPage*>(g_ptr_array_index(fh->lru_table, pgno));
  if (lru == nullptr) {
    lru = LruPoolAlloc0(fh->lru_chunk);
    lru->pgno = pgno;
    g_ptr_array_index(fh->lru_table, pgno) = lru;
  } else if (lru->buffer != nullptr) {
    LruUnlink(fh, lru);
  }
  // Listed before it is loaded, since LoadPage takes the page off the list again when reading
  // fails.
  LruPushHead(fh, lru);
  gssize size = PageSizeOf(fh, pgno);
  if (size < 0) {
    LruUnlink(fh, lru);
    return -1;
  }
  if (lru->buffer == nullptr && !LoadPage(fh, lru, size)) return -1;
  *mem = lru->buffer;
  lru->refs += 1;
  return size;
}

gboolean PagedUnmapPage(FileHandle* handle, guint pgno, const guint8** mem) {
  DeltaSourceHandle* fh = AsSourceHandle(AsDeltaHandle(handle));
  g_assert(fh->type & kReadType);
  g_assert(pgno < fh->lru_table->len);
  CachedPage* lru = static_cast<CachedPage*>(g_ptr_array_index(fh->lru_table, pgno));
  g_assert(lru && lru->refs > 0);
  // The pointer must be the one PagedMapPage gave; a mapped page is never evicted, so its buffer
  // cannot have changed.
  g_assert(lru->buffer == (*mem));
  *mem = nullptr;
  lru->refs -= 1;
  return TRUE;
}

namespace {

bool FeedRemainingPages(DeltaSourceHandle* fh) {
  FileHandle* handle = AsFileHandle(fh);
  uint32_t last = LastPage(fh);
  // The digest is already closed: a second request gets the same one without hashing again.
  if (fh->md5_pgno > last) return true;
  while (fh->md5_pgno <= last) {
    uint32_t pgno = fh->md5_pgno;
    const guint8* page = nullptr;
    gssize size = PagedMapPage(handle, pgno, &page);
    // md5_pgno still names the page that failed, so a later call resumes there.
    if (size < 0) return false;
    if (size > 0) Md5Update(&fh->md5_ctx, page, size);
    fh->md5_pgno += 1;
    PagedUnmapPage(handle, pgno, &page);
  }
  Md5Final(fh->digest, &fh->md5_ctx);
  return true;
}

}  // namespace

const guint8* PagedChecksumMd5(DeltaSourceHandle* fh) {
  FileHandle* handle = AsFileHandle(fh);
  if (fh->lazy_digest && !FeedRemainingPages(fh)) return nullptr;
  while (!fh->lazy_digest && fh->digest_pgno <= LastPage(fh)) {
    uint32_t pgno = fh->digest_pgno;
    const guint8* page = nullptr;
    // Mapping an absent page goes through LoadPage, which advances digest_pgno itself; a resident
    // page leaves it where it was and is fed below.
    gssize size = PagedMapPage(handle, pgno, &page);
    if (size < 0) return nullptr;
    // A page that was resident before its turn has not been fed yet.
    if (fh->digest_pgno == pgno) FeedPage(fh, page, size);
    if (!PagedUnmapPage(handle, pgno, &page)) return nullptr;
  }
  return CopyOfDigest(fh);
}

gboolean PagedCopy(DeltaSourceHandle* from, DeltaWriteHandle* to, uint32_t offset,
                   uint32_t length) {
  FileHandle* handle = AsFileHandle(from);
  while (length > 0) {
    g_assert(from->type & kReadType);
    uint32_t pgno = offset >> kPageShift;
    uint32_t in = offset & (kPageSizeBytes - 1);
    uint32_t last = LastPage(from);
    if (pgno > last) {
      DeltaError("unexpected EOF in %s\n", from->name);
      return FALSE;
    }
    int64_t available = kPageSizeBytes - in;
    // Signed, because the offset may lie beyond the last page's bytes: in a file of 1.5 MiB, an
    // offset 5 past the end gives -5.
    if (pgno == last) available = PageSizeOf(from, pgno) - static_cast<int64_t>(in);
    if (available <= 0) {
      DeltaError("unexpected EOF in %s\n", from->name);
      return FALSE;
    }
    uint32_t n = length < available ? length : static_cast<uint32_t>(available);
    // A failed write returns with its page still mapped in copy_mem. The next copy uses that
    // mapping if it starts in the same page, and gives it up here if not.
    if (from->copy_mem != nullptr && from->copy_pgno != pgno &&
        !PagedUnmapPage(handle, from->copy_pgno, &from->copy_mem))
      return FALSE;
    if (from->copy_mem == nullptr) {
      from->copy_pgno = pgno;
      if (PagedMapPage(handle, pgno, &from->copy_mem) < 0) return FALSE;
    }
    if (!HandleWrite(AsFileHandle(to), from->copy_mem + in, n)) return FALSE;
    if (!PagedUnmapPage(handle, pgno, &from->copy_mem)) return FALSE;
    offset += n;
    length -= n;
  }
  return TRUE;
}

void FreePageCache(DeltaSourceHandle* fh) {
  if (fh == nullptr) return;
  // Evicted pages have no buffer, so the list reaches every one there is. Mapped pages are
  // released as well, which ends any pointer still held to them.
  while (fh->lru_head != nullptr) {
    CachedPage* lru = fh->lru_head;
    LruUnlink(fh, lru);
    ReleaseBuffer(lru);
  }
  fh->lru_count = 0;
  if (fh->lru_table != nullptr) g_ptr_array_free(fh->lru_table, TRUE);
  fh->lru_table = nullptr;
  if (fh->lru_chunk != nullptr) LruPoolDestroy(fh->lru_chunk);
  fh->lru_chunk = nullptr;
}

}  // namespace deltaup::delta
