/*
 * Tests the page cache on real files of random bytes. OpenSource writes and opens a source, Sink
 * gives an output handle that only records the size of each write, and Digest is compared with the
 * MD5 of the bytes expected. Some tests lower page_limit or swap the descriptor to force evictions
 * and read failures, and look at the handle's own counters and list.
 */
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "delta/delta_testutil.h"
#include "delta/handle.h"

namespace deltaup::delta {

namespace {

const uint32_t kMib = 1u << 20;

// Records every write reaching an output handle.
std::vector<size_t> write_sizes;
// The bytes themselves are dropped: tests of PagedCopy see how it splits a range, while content is
// checked through mapped pages and the digest.
gboolean RecordingWrite(DeltaWriteHandle*, const guint8*, size_t count) {
  write_sizes.push_back(count);
  return TRUE;
}

class PageCacheTest : public DeltaTest {
 protected:
  // bytes_ and path_ describe the source opened last. The length is also the seed, so a given
  // length always asks for the same bytes.
  DeltaSourceHandle* OpenSource(size_t length) {
    bytes_ = RandomBytes(length, static_cast<uint32_t>(length));
    path_ = Write("source", bytes_);
    gboolean compressed = FALSE;
    auto* fh = OpenSourceHandle(&context_, path_.c_str(), &compressed);
    EXPECT_NE(fh, nullptr);
    return fh;
  }
  // Clears write_sizes, so that after each copy it holds the writes of that copy alone.
  DeltaWriteHandle* Sink() {
    out_ = {};
    out_.ops.table = &DeltaHandleOps;
    out_.context = &context_;
    out_.type = kWriteType;
    out_.out_write = RecordingWrite;
    write_sizes.clear();
    return &out_;
  }
  static std::string Digest(DeltaFileHandle* fh) {
    const guint8* digest = HandleChecksumMd5(AsFileHandle(fh));
    if (digest == nullptr) return "none";
    // 32 hex digits and the terminating null.
    char text[33];
    edsio_md5_to_string(digest, text);
    g_free(const_cast<guint8*>(digest));
    return text;
  }
  static gssize Map(DeltaFileHandle* fh, guint pgno, const guint8** mem) {
    return PagedMapPage(AsFileHandle(fh), pgno, mem);
  }
  static void Close(DeltaFileHandle* fh) {
    ReleaseReadHandle(fh);
    FreeHandle(fh);
  }

  std::string bytes_;
  std::string path_;
  DeltaWriteHandle out_;
};

TEST_F(PageCacheTest, Geometry) {
  struct Case {
    size_t length;
    gssize pages;
    std::vector<gssize> sizes;  // of pages 0 .. pages + 1
  } cases[] = {
      {0, 0, {0, -1}},
      {1, 0, {1, -1}},
      {kMib, 1, {kMib, 0, -1}},
      {2 * kMib, 2, {kMib, kMib, 0, -1}},
      {5 * kMib / 2, 2, {kMib, kMib, kMib / 2, -1}},
  };
  for (const Case& c : cases) {
    auto* fh = OpenSource(c.length);
    EXPECT_EQ(PagedPages(AsFileHandle(fh)), c.pages) << c.length;
    EXPECT_EQ(PagedPageSize(AsFileHandle(fh)), kMib);
    for (guint p = 0; p < c.sizes.size(); p++) {
      const guint8* mem = nullptr;
      gssize size = Map(fh, p, &mem);
      EXPECT_EQ(size, c.sizes[p]) << c.length << " page " << p;
      if (size > 0) {
        EXPECT_EQ(memcmp(mem, bytes_.data() + p * kMib, size), 0);
      }
      // An empty page is mapped too and has to be given back; only -1 leaves nothing to unmap.
      if (size >= 0) PagedUnmapPage(AsFileHandle(fh), p, &mem);
    }
    EXPECT_EQ(Digest(fh), Md5Hex(bytes_)) << c.length;
    Close(fh);
  }
}

TEST_F(PageCacheTest, CopiesAreSplitAtPageEnds) {
  auto* fh = OpenSource(3 * kMib / 2);
  // Starts 6 bytes before the end of page 0, so 6 bytes come from it and the other 14 from page 1.
  EXPECT_TRUE(PagedCopy(fh, Sink(), kMib - 6, 20));
  EXPECT_EQ(write_sizes, (std::vector<size_t>{6, 14}));

  std::string eof = "XDelta: unexpected EOF in " + path_ + "\n";
  uint32_t end = 3 * kMib / 2;
  EXPECT_EQ(Stderr([&] { EXPECT_FALSE(PagedCopy(fh, Sink(), end - 10, 20)); }), eof);
  // The 10 bytes before the end are written before the copy fails.
  EXPECT_EQ(write_sizes, (std::vector<size_t>{10}));
  // Three ways to be outside: nothing left in the last page, 5 bytes beyond its end, and page 7
  // when the last page is 1.
  for (uint32_t start : {end, end + 5, 7 * kMib}) {
    EXPECT_EQ(Stderr([&] { EXPECT_FALSE(PagedCopy(fh, Sink(), start, 1)); }), eof) << start;
    EXPECT_TRUE(write_sizes.empty());
  }
  Close(fh);
}

TEST_F(PageCacheTest, EmptyAndExactMultipleSourcesEndInAnEmptyPage) {
  auto* empty = OpenSource(0);
  std::string eof = "XDelta: unexpected EOF in " + path_ + "\n";
  EXPECT_EQ(Stderr([&] { EXPECT_FALSE(PagedCopy(empty, Sink(), 0, 1)); }), eof);
  EXPECT_EQ(Digest(empty), Md5Hex(""));
  Close(empty);

  auto* two = OpenSource(2 * kMib);
  eof = "XDelta: unexpected EOF in " + path_ + "\n";
  // Ends exactly at the end of page 1 and so never asks for the empty page 2; one byte more,
  // below, does and fails.
  EXPECT_TRUE(PagedCopy(two, Sink(), 2 * kMib - 4, 4));
  EXPECT_EQ(Stderr([&] { EXPECT_FALSE(PagedCopy(two, Sink(), 2 * kMib - 4, 5)); }), eof);
  EXPECT_EQ(Digest(two), Md5Hex(bytes_));
  Close(two);
}

TEST_F(PageCacheTest, DigestIsInPageOrderWhateverOrderPagesLoad) {
  auto* fh = OpenSource(3 * kMib + 77);
  EXPECT_TRUE(PagedCopy(fh, Sink(), 2 * kMib + 5, 10));  // page 2 first
  EXPECT_TRUE(PagedCopy(fh, Sink(), kMib + 5, 10));      // then page 1
  // Pages 2 and 1 were loaded out of turn, so the counter still waits for page 0.
  EXPECT_EQ(fh->digest_pgno, 0u);
  EXPECT_TRUE(PagedCopy(fh, Sink(), 5, 10));  // page 0 is next in order
  EXPECT_EQ(fh->digest_pgno, 1u);
  EXPECT_EQ(fh->lru_count, 3u);
  EXPECT_EQ(Digest(fh), Md5Hex(bytes_));
  EXPECT_EQ(fh->lru_count, 4u);  // only page 3 had to be read
  // The first request closed the digest; the second must return the same one.
  EXPECT_EQ(Digest(fh), Md5Hex(bytes_));
  Close(fh);
}

TEST_F(PageCacheTest, UnderNoVerifyOnlyPagesResidentBeforeTheirTurnAreDigested) {
  // Set before opening, as lazy_digest is derived from it when the cache is set up.
  context_.no_verify = TRUE;
  auto* fh = OpenSource(2 * kMib + 9);
  EXPECT_TRUE(PagedCopy(fh, Sink(), kMib, 1));  // page 1, out of order
  EXPECT_TRUE(PagedCopy(fh, Sink(), 0, 1));    // page 0, skipped by context_.no_verify
  // Page 0 was loaded in its turn and passed over. Page 1, resident early, is fed whole, and page
  // 2 is loaded in its turn by the digest and passed over as well, which leaves the MiB of page 1.
  EXPECT_EQ(Digest(fh), Md5Hex(bytes_.substr(kMib, kMib)));
  Close(fh);
}

TEST_F(PageCacheTest, ReferencesAndTheRecencyList) {
  auto* fh = OpenSource(2 * kMib + 1);
  const guint8* first = nullptr;
  const guint8* second = nullptr;
  Map(fh, 1, &first);
  Map(fh, 1, &second);
  CachedPage* lru = static_cast<CachedPage*>(g_ptr_array_index(fh->lru_table, 1));
  // Both mappings share one record, so each needs its own unmap before the page can be evicted.
  EXPECT_EQ(lru->refs, 2);
  PagedUnmapPage(AsFileHandle(fh), 1, &first);
  PagedUnmapPage(AsFileHandle(fh), 1, &second);
  EXPECT_EQ(lru->refs, 0);
  EXPECT_EQ(first, nullptr);
  Map(fh, 0, &first);
  EXPECT_EQ(fh->lru_head->pgno, 0u);
  EXPECT_EQ(fh->lru_tail->pgno, 1u);
  PagedUnmapPage(AsFileHandle(fh), 0, &first);
  // Resident: mapped again without reading, moved to the head.
  unlink(path_.c_str());
  close(fh->fd);
  // Any attempt to read would now fail in lseek, so a successful map shows that the buffer was
  // kept.
  fh->fd = -1;
  EXPECT_EQ(Map(fh, 1, &second), kMib);
  EXPECT_EQ(fh->lru_head->pgno, 1u);
  PagedUnmapPage(AsFileHandle(fh), 1, &second);
  Close(fh);
}

TEST_F(PageCacheTest, FreeingTwiceOrWithoutACacheDoesNothing) {
  auto* fh = OpenSource(kMib + 3);
  // Loads both pages, so that the first call has buffers to release.
  EXPECT_TRUE(PagedCopy(fh, Sink(), 0, kMib + 3));
  FreePageCache(fh);
  FreePageCache(fh);
  EXPECT_EQ(fh->lru_table, nullptr);
  EXPECT_EQ(fh->lru_head, nullptr);
  FreePageCache(nullptr);  // a delta or output handle has no cache to give
  Close(fh);
}

TEST_F(PageCacheTest, AReadFailureFailsTheCopyAndLeavesThePageOut) {
  auto* fh = OpenSource(2 * kMib);
  int full = fh->fd;
  fh->fd = open("/dev/null", O_RDONLY);  // reads return nothing
  EXPECT_EQ(Stderr([&] { EXPECT_FALSE(PagedCopy(fh, Sink(), 0, 10)); }),
            "XDelta: read failed: No data available\n");
  // The failed page was counted and then taken off again.
  EXPECT_EQ(fh->lru_count, 0u);
  close(fh->fd);
  fh->fd = full;
  // The record left in the table has no buffer, so the page is simply read again from the restored
  // descriptor.
  EXPECT_TRUE(PagedCopy(fh, Sink(), 0, 10));
  EXPECT_EQ(Digest(fh), Md5Hex(bytes_));
  Close(fh);
}

}  // namespace

namespace {

TEST_F(PageCacheTest, EvictedPagesAreReadAgainAndTheDigestStaysWhole) {
  auto* fh = OpenSource(6 * kMib + 10);
  fh->page_limit = 3;
  EXPECT_TRUE(PagedCopy(fh, Sink(), 4 * kMib, 10));  // out of order first
  // With room for 3, pages 4, 0 and 1 fill the cache. Loading 2 evicts 4, then 3 evicts 0, 4
  // evicts 1, 5 evicts 2 and the 10 bytes of page 6 evict 3, which leaves 4, 5 and 6.
  EXPECT_TRUE(PagedCopy(fh, Sink(), 0, 6 * kMib + 10));
  EXPECT_EQ(fh->lru_count, 3u);
  const guint8* mem = nullptr;
  ASSERT_EQ(Map(fh, 0, &mem), kMib);  // evicted long before: read again
  EXPECT_EQ(memcmp(mem, bytes_.data(), kMib), 0);
  PagedUnmapPage(AsFileHandle(fh), 0, &mem);
  // The digest starts from page 0 and reads evicted pages again, still within the limit.
  EXPECT_EQ(Digest(fh), Md5Hex(bytes_));
  EXPECT_LE(fh->lru_count, 3u);
  Close(fh);
}

TEST_F(PageCacheTest, EvictionPassesOverMappedPages) {
  auto* fh = OpenSource(4 * kMib);
  fh->page_limit = 2;
  const guint8* held = nullptr;
  const guint8* other = nullptr;
  ASSERT_EQ(Map(fh, 0, &held), kMib);  // stays mapped, least recently used
  ASSERT_EQ(Map(fh, 1, &other), kMib);
  PagedUnmapPage(AsFileHandle(fh), 1, &other);
  ASSERT_EQ(Map(fh, 2, &other), kMib);  // evicts page 1, not the mapped page 0
  // Page 2 was read into the buffer page 1 gave up; the bytes of the mapped page must be
  // untouched.
  EXPECT_EQ(memcmp(held, bytes_.data(), kMib), 0);
  PagedUnmapPage(AsFileHandle(fh), 2, &other);
  PagedUnmapPage(AsFileHandle(fh), 0, &held);
  EXPECT_EQ(Digest(fh), Md5Hex(bytes_));
  Close(fh);
}

}  // namespace

}  // namespace deltaup::delta
