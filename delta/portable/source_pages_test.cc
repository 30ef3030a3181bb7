#include "delta/portable/source_pages.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace deltaup {
namespace {

// Counts how often each 4 KiB of the bytes is read.
class CountingSource : public ByteSource {
 public:
  static const uint32_t kUnit = 4096;
  explicit CountingSource(uint32_t pages)
      : bytes_(uint64_t{pages} * kPageBytes, 0), reads_(bytes_.size() / kUnit) {
    for (size_t i = 0; i < bytes_.size(); i += kUnit) bytes_[i] = uint8_t(i / kUnit);
  }
  uint64_t Size() const override { return bytes_.size(); }
  size_t ReadAt(uint64_t offset, uint8_t* bytes, size_t count) override {
    for (uint64_t unit = offset / kUnit; unit * kUnit < offset + count; ++unit) ++reads_[unit];
    std::copy(bytes_.begin() + offset, bytes_.begin() + offset + count, bytes);
    return count;
  }
  uint32_t length() const { return uint32_t(bytes_.size()); }
  int MostReads() const { return *std::max_element(reads_.begin(), reads_.end()); }
  int ReadsAt(uint64_t offset) const { return reads_[offset / kUnit]; }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<int> reads_;
};

// Maps the pages of bytes [offset, offset + count) as the apply does.
void MapRange(SourcePages& pages, uint64_t offset, uint64_t count) {
  const uint32_t page_bytes = pages.page_bytes();
  for (uint64_t pgno = offset / page_bytes; pgno <= (offset + count - 1) / page_bytes; ++pgno) {
    uint32_t size = 0;
    const uint8_t* bytes = pages.Map(uint32_t(pgno), &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[0], uint8_t(pgno * page_bytes / CountingSource::kUnit));
  }
}

// A copy of one page at a time from pgno (sequential false: at offsets).
Control CopiesOf(const std::vector<uint32_t>& pgnos) {
  Control control;
  control.sources.resize(1);
  for (uint32_t pgno : pgnos) control.instructions.push_back({0, pgno * kPageBytes, kPageBytes});
  return control;
}

// Plans the control's copies from its one source, the file of pages.
void Plan(SourcePages& pages, const Control& control) {
  std::vector<ControlSource> sources = control.sources;
  sources[0].length = pages.length();
  CopyPlan plan;
  plan.Begin(sources);
  for (const ControlInstruction& instruction : control.instructions) plan.Add(instruction);
  WholePlan whole(plan);
  pages.UsePlan(plan.length(), whole);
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
    if (planned) Plan(pages, control);
    for (uint32_t pgno : order) {
      MapRange(pages, uint64_t{pgno} * kPageBytes, kPageBytes);
      EXPECT_LE(uint64_t{pages.resident_pages()} * pages.page_bytes(), kBound * kPageBytes);
    }
    EXPECT_EQ(file.MostReads(), planned ? 1 : 2) << (planned ? "planned" : "least recently used");
  }
}

// A plan's runs given as far as some map calls past those made so far, as
// a reading ahead of the copies hands them on.
class GrowingPlan final : public PlanFeed {
 public:
  GrowingPlan(CopyPlan& plan, const uint64_t& calls, uint64_t ahead)
      : starts_(plan.starts()), calls_(calls), ahead_(ahead) {}
  bool More(std::vector<RunStart>* starts) override {
    while (next_ < starts_.size() && starts_[next_].call < calls_ + ahead_) {
      starts->push_back(starts_[next_++]);
    }
    return next_ == starts_.size();
  }

 private:
  std::vector<RunStart> starts_;
  const uint64_t& calls_;
  uint64_t ahead_;
  size_t next_ = 0;
};

// The copies of the test above, their plan growing while they are made:
// three copies ahead of them it keeps what the whole plan keeps; a plan
// that only ever tells what is past leaves the least recently mapped pages
// to go first, as without one.
TEST(SourcePagesPlanTest, APlanThatGrowsAheadOfTheCopiesReadsEachPageOnce) {
  constexpr uint32_t kBound = 4;
  const std::vector<uint32_t> order = {0, 10, 1, 11, 2, 12, 0, 1, 2};
  const uint64_t kCallsPerCopy = kPageBytes / kPlannedPageBytes;
  const struct {
    uint64_t ahead;
    int most_reads;
  } cases[] = {{4 * kCallsPerCopy, 1}, {3 * kCallsPerCopy, 1}, {0, 2}};
  for (const auto& c : cases) {
    CountingSource file(10 + kBound);
    SourcePages pages(file, file.length(), false, kBound);
    std::vector<ControlSource> sources(1);
    sources[0].length = file.length();
    CopyPlan plan;
    plan.Begin(sources);
    for (const ControlInstruction& copy : CopiesOf(order).instructions) plan.Add(copy);
    uint64_t calls = 0;
    GrowingPlan growing(plan, calls, c.ahead);
    pages.UsePlan(plan.length(), growing);
    for (uint32_t pgno : order) {
      MapRange(pages, uint64_t{pgno} * kPageBytes, kPageBytes);
      calls += kCallsPerCopy;
      EXPECT_LE(uint64_t{pages.resident_pages()} * pages.page_bytes(), kBound * kPageBytes);
    }
    EXPECT_EQ(file.MostReads(), c.most_reads) << "ahead by " << c.ahead << " calls";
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
  Plan(pages, control);
  MapRange(pages, 0, kPageBytes / 2);
  MapRange(pages, kPageBytes / 2, 3 * kPageBytes);
  MapRange(pages, 7 * kPageBytes / 2, kPageBytes);
  for (uint64_t offset = 0; offset < 9 * kPageBytes / 2; offset += CountingSource::kUnit) {
    EXPECT_EQ(file.ReadsAt(offset), 1) << offset;
  }
  std::vector<uint8_t> whole(file.length());
  CountingSource copy(6);
  copy.ReadAt(0, whole.data(), whole.size());
  Md5Bytes digest{};
  ASSERT_TRUE(pages.Checksum(&digest));
  EXPECT_EQ(digest, Md5Of(whole.data(), whole.size()));
}

}  // namespace
}  // namespace deltaup
