/*
 * Checks ReadDeltaSummary against a real delta and rebuilt variants of it. The fixture makes one
 * delta from pseudo-random bytes and leaves it on disk as base.xd; the tests take that file apart
 * with SplitDelta, change parts and join them again with BuildDelta. Accepted layouts must give
 * the digest and length of the new bytes, refused ones must give false, and neither may print to
 * standard error.
 */
#include "delta/delta_summary.h"

#include "delta/delta_testutil.h"

namespace deltaup::delta {

namespace {

class DeltaSummaryTest : public DeltaTest {
 protected:
  void SetUp() override {
    DeltaTest::SetUp();
    old_bytes_ = RandomBytes(6000, 11);
    new_bytes_ = old_bytes_;
    // The new bytes number 6077, a length that takes two base-128 groups: 0xBD then 0x2F, or 61 +
    // 47 * 128.
    new_bytes_.insert(3000, RandomBytes(77, 12));
    delta_ = ReadFileBytes(MakeDelta("base", old_bytes_, new_bytes_));
  }

  static bool Summarize(const std::string& delta, DeltaSummary* summary) {
    return ReadDeltaSummary(reinterpret_cast<const uint8_t*>(delta.data()), delta.size(), summary);
  }

  // Expects the summary of the new bytes from delta, with nothing printed.
  void ExpectNewBytesSummary(const std::string& delta) {
    DeltaSummary summary = {};
    bool read = false;
    EXPECT_EQ(Stderr([&] { read = Summarize(delta, &summary); }), "");
    // A failed ASSERT leaves only this helper, so the calling test still goes on to its next
    // layout.
    ASSERT_TRUE(read);
    EXPECT_EQ(summary.to_len, new_bytes_.size());
    char hex[33];
    edsio_md5_to_string(summary.to_md5, hex);
    EXPECT_EQ(Md5Hex(new_bytes_), hex);
  }

  std::string old_bytes_;
  std::string new_bytes_;
  std::string delta_;
};

TEST_F(DeltaSummaryTest, GivesTheOutputsDigestAndLengthOfEveryAcceptedLayout) {
  ExpectNewBytesSummary(delta_);
  DeltaImage plain = SplitDelta(Path("base.xd"));
  plain.flags = 0;
  ExpectNewBytesSummary(BuildDelta(plain));
  DeltaImage older = plain;
  older.magic = older.trailing_magic = kDeltaMagic1_0_4;
  ExpectNewBytesSummary(BuildDelta(older));
  DeltaImage oldest = SplitDelta(Path("base.xd"));
  oldest.magic = kDeltaMagic1_0;
  // With this magic the tail is 4 bytes, the control offset alone.
  oldest.has_tail_magic = false;
  ExpectNewBytesSummary(BuildDelta(oldest));
}

TEST_F(DeltaSummaryTest, LeavesNoVerifyAsItIs) {
  DeltaImage unverified = SplitDelta(Path("base.xd"));
  unverified.flags |= kNoVerifyFlag;
  for (gboolean before : {gboolean{FALSE}, gboolean{TRUE}}) {
    context_.no_verify = before;
    ExpectNewBytesSummary(BuildDelta(unverified));
    EXPECT_EQ(context_.no_verify, before);
  }
}

TEST_F(DeltaSummaryTest, RefusesWhatTheReaderWouldRefuseOrCannotSummarize) {
  DeltaImage base = SplitDelta(Path("base.xd"));
  // 31 bytes are one short of the fixed header.
  std::vector<std::string> refused = {"", delta_.substr(0, 31), "%XDELTA%" + delta_.substr(8)};
  DeltaImage wrong_tail = base;
  // Accepted as a leading magic, but the tail must repeat the one the file starts with.
  wrong_tail.trailing_magic = kDeltaMagic1_0_4;
  DeltaImage past_the_end = base;
  past_the_end.control_offset_override = 1 << 30;
  DeltaImage into_header = base;
  into_header.control_offset_override = 4;
  DeltaImage version0 = base;
  // The type is a big-endian word, so its low half sits in bytes 2 and 3.
  version0.control[3] = char(ST_Version0Control & 0xFF);
  version0.control[2] = char((ST_Version0Control >> 8) & 0xFF);
  DeltaImage overlong = base;
  // Type, size and digest (24 bytes) stay; the length then has the high bit set in all five groups
  // ReadNumber looks at, so it never ends.
  overlong.control = overlong.control.substr(0, 24) + std::string(6, '\x81') + "\x01";
  DeltaImage short_control = base;
  // 20 bytes end inside the digest, which runs up to byte 24.
  short_control.control.resize(20);
  for (const DeltaImage* image :
       {&wrong_tail, &past_the_end, &into_header, &version0, &overlong, &short_control})
    refused.push_back(BuildDelta(*image));
  for (size_t i = 0; i < refused.size(); i++) {
    DeltaSummary summary = {};
    EXPECT_EQ(Stderr([&] { EXPECT_FALSE(Summarize(refused[i], &summary)) << i; }), "") << i;
  }
}

// A damaged delta may still give a summary; then the apply fails its check.
// Reading must stay inside the bytes whatever they hold.
TEST_F(DeltaSummaryTest, CutOrFlippedBytesAreReadSilentlyAndWithinBounds) {
  for (size_t size = 0; size < delta_.size(); size++) {
    std::vector<uint8_t> cut(delta_.begin(), delta_.begin() + size);  // exact allocation
    DeltaSummary summary = {};
    EXPECT_EQ(Stderr([&] { ReadDeltaSummary(cut.data(), cut.size(), &summary); }), "");
  }
  for (size_t at = 0; at < delta_.size(); at++) {
    std::string flipped = delta_;
    // The result goes unchecked: a flip in the patch data, for one, leaves the control readable.
    flipped[at] ^= 0x5A;
    DeltaSummary summary = {};
    EXPECT_EQ(Stderr([&] { Summarize(flipped, &summary); }), "") << at;
  }
}

}  // namespace

}  // namespace deltaup::delta
