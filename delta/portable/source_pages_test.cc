#include "delta/portable/source_pages.h"

#include <gtest/gtest.h>

namespace deltaup {
namespace {

// Counts how often each page of the bytes is read.
class CountingSource : public ByteSource {
 public:
  explicit CountingSource(uint32_t pages) : bytes_(uint64_t{pages} * kPageBytes, 0), reads_(pages) {
    for (size_t i = 0; i < bytes_.size(); i += 4096) bytes_[i] = uint8_t(i / 4096);
  }
  uint64_t Size() const override { return bytes_.size(); }
  size_t ReadAt(uint64_t offset, uint8_t* bytes, size_t count) override {
    for (uint64_t pgno = offset / kPageBytes; pgno * kPageBytes < offset + count; ++pgno) {
      ++reads_[pgno];
    }
    std::copy(bytes_.begin() + offset, bytes_.begin() + offset + count, bytes);
    return count;
  }
  uint32_t length() const { return uint32_t(bytes_.size()); }
  const std::vector<int>& reads() const { return reads_; }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<int> reads_;
};

// A copy of one page at a time from pgno (sequential false: at offsets).
Control CopiesOf(const std::vector<uint32_t>& pgnos) {
  Control control;
  control.sources.resize(1);
  for (uint32_t pgno : pgnos) control.instructions.push_back({0, pgno * kPageBytes, kPageBytes});
  return control;
}

// The copies go back and forth: near pages taken twice, far ones once in
// between. A plain least-recently-used cache of 4 pages reads the near
// ones again; told the plan (and with a place for the far page of the
// moment), the far ones go first and nothing is read
// twice, in the bound.
TEST(SourcePagesPlanTest, PagesUsedAgainStayAndNoPageIsReadTwice) {
  constexpr uint32_t kBound = 4;
  std::vector<uint32_t> order;
  // One place is left for the far page of the moment.
  for (uint32_t near = 0; near < kBound - 1; ++near) {
    order.push_back(near);
    order.push_back(10 + near);
  }
  for (uint32_t near = 0; near < kBound - 1; ++near) order.push_back(near);
  for (bool planned : {false, true}) {
    CountingSource file(10 + kBound);
    SourcePages pages(file, file.length(), false, kBound);
    const Control control = CopiesOf(order);
    if (planned) pages.PlanCopies(control, 0);
    for (uint32_t pgno : order) {
      uint32_t size = 0;
      const uint8_t* bytes = pages.Map(pgno, &size);
      ASSERT_NE(bytes, nullptr);
      EXPECT_EQ(bytes[0], uint8_t(pgno * kPageBytes / 4096));
      EXPECT_LE(pages.resident_pages(), kBound);
    }
    int most = 0;
    for (int reads : file.reads()) most = std::max(most, reads);
    EXPECT_EQ(most, planned ? 1 : 2) << (planned ? "planned" : "least recently used");
  }
}

// Sequential copies of a source take its pages one after the other; a
// copy that spans pages plans each of them, and the digest is unchanged.
TEST(SourcePagesPlanTest, SequentialSpansAreReadOnceAndTheDigestIsTheFiles) {
  CountingSource file(6);
  SourcePages pages(file, file.length(), false, 2);
  Control control;
  control.sources.resize(1);
  control.sources[0].sequential = true;
  control.instructions = {{0, 0, kPageBytes / 2}, {0, 0, 3 * kPageBytes}, {0, 0, kPageBytes}};
  pages.PlanCopies(control, 0);
  for (uint32_t pgno : {0, 0, 1, 2, 3, 3}) {
    uint32_t size = 0;
    ASSERT_NE(pages.Map(pgno, &size), nullptr);
  }
  for (uint32_t pgno = 0; pgno < 4; ++pgno) EXPECT_EQ(file.reads()[pgno], 1) << pgno;
  std::vector<uint8_t> whole(file.length());
  CountingSource copy(6);
  copy.ReadAt(0, whole.data(), whole.size());
  Md5Bytes digest{};
  ASSERT_TRUE(pages.Checksum(&digest));
  EXPECT_EQ(digest, Md5Of(whole.data(), whole.size()));
}

}  // namespace
}  // namespace deltaup
