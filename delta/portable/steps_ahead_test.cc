#include "delta/portable/steps_ahead.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

namespace deltaup {
namespace {

// Counts the reads made of it, from any thread.
class CountedSource : public MemorySource {
 public:
  explicit CountedSource(std::vector<uint8_t> bytes) : MemorySource(std::move(bytes)) {}
  size_t ReadAt(uint64_t offset, uint8_t* bytes, size_t count) override {
    reads++;
    return MemorySource::ReadAt(offset, bytes, count);
  }
  std::atomic<int> reads{0};
};

// Bytes that deflate to several reads' and inflate to several steps' worth.
std::vector<uint8_t> Gzipped(size_t count) {
  std::vector<uint8_t> plain(count);
  uint32_t state = 12345;
  for (size_t i = 0; i < count; i++) {
    state = state * 1103515245 + 12345;
    plain[i] = (i / 512) % 3 == 0 ? uint8_t(i) : uint8_t(state >> 24);
  }
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<uint8_t> out(deflateBound(&stream, uLong(count)));
  stream.next_in = plain.data();
  stream.avail_in = uInt(count);
  stream.next_out = out.data();
  stream.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(out.size() - stream.avail_out);
  deflateEnd(&stream);
  return out;
}

struct Taken {
  std::vector<uint8_t> bytes;
  std::vector<size_t> steps;
  int reads_at_wanted = 0;
  int reads = 0;
};

// Takes steps until they hold wanted bytes (noting the reads made by then),
// then the rest.
template <typename Steps, typename Stop>
Taken TakeAll(Steps& steps, CountedSource& file, uint64_t wanted, Stop stop) {
  Taken taken;
  std::vector<uint8_t> step(kInflateStepBytes);
  bool noted = false;
  for (;;) {
    if (!noted && taken.bytes.size() >= wanted) {
      stop();
      taken.reads_at_wanted = file.reads;
      noted = true;
    }
    const size_t made = steps.Next(step.data());
    taken.steps.push_back(made);
    if (made == 0) break;
    taken.bytes.insert(taken.bytes.end(), step.data(), step.data() + made);
  }
  if (!noted) taken.reads_at_wanted = file.reads;
  taken.reads = file.reads;
  return taken;
}

// Whole, cut short and damaged segments, read ahead as far as no bytes,
// some, all and more: the same steps as in step, and no read more by the
// time the wanted bytes are taken.
TEST(StepsAheadTest, GivesTheStepsAndReadsOfAReaderInStep) {
  const std::vector<uint8_t> whole = Gzipped(600000);
  std::vector<uint8_t> cut(whole.begin(), whole.begin() + whole.size() / 2);
  std::vector<uint8_t> damaged = whole;
  damaged[damaged.size() / 3] ^= 0x5A;
  std::vector<uint8_t> after_a_start(7 + whole.size(), 0xEE);
  std::copy(whole.begin(), whole.end(), after_a_start.begin() + 7);
  struct Segment {
    const char* what;
    std::vector<uint8_t> bytes;
    uint64_t start;
  };
  const Segment segments[] = {
      {"whole", whole, 0}, {"cut short", cut, 0}, {"damaged", damaged, 0}, {"at 7", after_a_start, 7}};
  const uint64_t wanted_counts[] = {0, 1, 100000, 600000, uint64_t{1} << 40};
  for (const Segment& segment : segments) {
    for (uint64_t wanted : wanted_counts) {
      CountedSource in_step_file(segment.bytes);
      GzipSteps in_step(in_step_file, segment.start);
      const Taken expected = TakeAll(in_step, in_step_file, wanted, [] {});
      CountedSource ahead_file(segment.bytes);
      StepsAhead ahead(ahead_file, segment.start, wanted);
      const Taken taken = TakeAll(ahead, ahead_file, wanted, [&] { ahead.Stop(); });
      EXPECT_EQ(taken.steps, expected.steps) << segment.what << " " << wanted;
      EXPECT_TRUE(taken.bytes == expected.bytes) << segment.what << " " << wanted;
      EXPECT_EQ(taken.reads_at_wanted, expected.reads_at_wanted) << segment.what << " " << wanted;
      EXPECT_EQ(taken.reads, expected.reads) << segment.what << " " << wanted;
    }
  }
}

// Ended with its steps untaken, it stops at once: with its slots full, the
// thread has read less than the whole segment. The segment inflates to
// several times what the slots hold, so that a thread that ran freely
// before the end still stops short of it.
TEST(StepsAheadTest, EndsUntaken) {
  const std::vector<uint8_t> whole = Gzipped(4u << 20);  // 16 slots of 64 KiB: 1 MiB
  CountedSource in_step_file(whole);
  GzipSteps in_step(in_step_file, 0);
  const int all_reads = TakeAll(in_step, in_step_file, 0, [] {}).reads;
  CountedSource file(whole);
  { StepsAhead ahead(file, 0, uint64_t{1} << 40); }
  EXPECT_LT(file.reads, all_reads);
}

// A segment told its end: the member inflated whole where the build can, in
// the caller or ahead, giving zlib's bytes in one read; anything libdeflate
// or its size check would get wrong (damage, a cut, a header CRC zlib checks,
// bytes after the member, more bytes than wanted) is left to zlib, step for
// step as without its end.
TEST(GzipStepsTest, AMemberInflatedWholeGivesZlibsBytes) {
  const std::vector<uint8_t> whole = Gzipped(600000);
  std::vector<uint8_t> cut(whole.begin(), whole.begin() + whole.size() / 2);
  std::vector<uint8_t> damaged = whole;
  damaged[damaged.size() / 3] ^= 0x5A;
  // FHCRC set, with a header CRC that does not match: zlib fails at once.
  std::vector<uint8_t> header_crc(whole.begin(), whole.begin() + 10);
  header_crc[3] |= 0x02;
  header_crc.push_back(0x12);
  header_crc.push_back(0x34);
  header_crc.insert(header_crc.end(), whole.begin() + 10, whole.end());
  // Bytes after the member that read as a size larger than its own, and as
  // one larger than a whole inflate may be.
  std::vector<uint8_t> larger_size = whole;
  for (uint8_t byte : {0x00, 0x00, 0xE0, 0x2E, 0x0A, 0x00}) larger_size.push_back(byte);
  std::vector<uint8_t> too_large_size = whole;
  for (uint8_t byte : {0x00, 0x00, 0x00, 0x00, 0xFF, 0x7F}) too_large_size.push_back(byte);
  const bool can = InflatesWholeMembers();
  struct Case {
    const char* what;
    const std::vector<uint8_t>& bytes;
    uint64_t limit;
    bool inflated_whole;
  };
  const Case cases[] = {
      {"whole", whole, UINT64_MAX, can},
      {"whole, as many wanted", whole, 600000, can},
      {"whole, fewer wanted", whole, 599999, false},
      {"cut short", cut, UINT64_MAX, false},
      {"damaged", damaged, UINT64_MAX, false},
      {"header CRC", header_crc, UINT64_MAX, false},
      {"a larger size after it", larger_size, UINT64_MAX, can},
      {"too large a size after it", too_large_size, UINT64_MAX, false},
  };
  for (const Case& c : cases) {
    CountedSource in_step_file(c.bytes);
    GzipSteps in_step(in_step_file, 0);
    const Taken expected = TakeAll(in_step, in_step_file, 0, [] {});
    CountedSource told_file(c.bytes);
    GzipSteps told(told_file, 0, c.bytes.size(), c.limit);
    const Taken taken = TakeAll(told, told_file, 0, [] {});
    EXPECT_TRUE(taken.bytes == expected.bytes) << c.what;
    EXPECT_EQ(told.inflated_whole(), c.inflated_whole) << c.what;
    if (c.inflated_whole) {
      EXPECT_EQ(taken.reads, 1) << c.what;
    } else if (!can) {
      EXPECT_EQ(taken.steps, expected.steps) << c.what;
      EXPECT_EQ(taken.reads, expected.reads) << c.what;
    } else {
      // The member read once to be refused, then in steps.
      EXPECT_EQ(taken.steps, expected.steps) << c.what;
    }
    CountedSource ahead_file(c.bytes);
    StepsAhead ahead(ahead_file, 0, c.limit, c.bytes.size());
    const Taken ahead_taken = TakeAll(ahead, ahead_file, 0, [] {});
    EXPECT_TRUE(ahead_taken.bytes == expected.bytes) << c.what << " ahead";
    if (c.inflated_whole) {
      EXPECT_EQ(ahead_taken.reads, 1) << c.what << " ahead";
    }
    // Inflated early from a copy of the member, taken in place of the
    // reader's own inflate, without a read of its file; what it would not
    // inflate whole, it inflates as before.
    CountedSource early_file(c.bytes);
    const std::shared_ptr<EarlyMember> early = EarlyMember::Start(early_file, 0, c.bytes.size());
    if (c.inflated_whole) {
      EXPECT_NE(early, nullptr) << c.what;
    }
    if (early == nullptr) continue;
    CountedSource adopting_file(c.bytes);
    GzipSteps adopting(adopting_file, 0, c.bytes.size(), c.limit, early.get());
    const Taken adopted = TakeAll(adopting, adopting_file, 0, [] {});
    EXPECT_TRUE(adopted.bytes == expected.bytes) << c.what << " early";
    EXPECT_EQ(adopting.inflated_whole(), c.inflated_whole) << c.what << " early";
    if (c.inflated_whole) {
      EXPECT_EQ(adopted.reads, 0) << c.what << " early";
    }
  }
}

// An early member stands only for the segment it was started over, and
// gives its bytes once.
TEST(GzipStepsTest, AnEarlyMemberIsTakenOnceForItsOwnSegment) {
  if (!InflatesWholeMembers()) GTEST_SKIP() << "no whole inflate in this build";
  std::vector<uint8_t> at_9(9, 0xEE);
  const std::vector<uint8_t> member = Gzipped(600000);
  at_9.insert(at_9.end(), member.begin(), member.end());
  CountedSource file(at_9);
  const std::shared_ptr<EarlyMember> early = EarlyMember::Start(file, 9, at_9.size());
  ASSERT_NE(early, nullptr);
  EXPECT_FALSE(early->Covers(0, at_9.size(), UINT64_MAX));
  EXPECT_FALSE(early->Covers(9, at_9.size() - 1, UINT64_MAX));
  EXPECT_TRUE(early->Covers(9, at_9.size(), 600000));
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  EXPECT_FALSE(early->Take(0, at_9.size(), UINT64_MAX, &bytes, &size));
  ASSERT_TRUE(early->Take(9, at_9.size(), UINT64_MAX, &bytes, &size));
  EXPECT_EQ(size, 600000u);
  EXPECT_FALSE(early->Take(9, at_9.size(), UINT64_MAX, &bytes, &size));
  // Too little to pay for a thread.
  const std::vector<uint8_t> small = Gzipped(1000);
  CountedSource small_file(small);
  EXPECT_EQ(EarlyMember::Start(small_file, 0, small.size()), nullptr);
}

}  // namespace
}  // namespace deltaup
