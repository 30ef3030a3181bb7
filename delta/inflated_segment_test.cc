#include "delta/inflated_segment.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "delta/delta_testutil.h"
#include "delta/patch_command.h"

namespace deltaup::delta {

namespace {

const size_t kDefaultLimit = ApplyContext().kept_segment_limit;

void RecordProgress(void* calls, uint32_t done, uint32_t) {
  static_cast<std::vector<uint32_t>*>(calls)->push_back(done);
}

class InflatedSegmentTest : public DeltaTest {
 protected:
  // A delta-like file whose bytes from start_ to end_ are the gzip stream
  // of bytes; the handle is left at the file's start.
  DeltaReadHandle* OpenGzipSegment(const std::string& bytes) { return OpenStream(Gzip(bytes)); }
  DeltaReadHandle* OpenStream(const std::string& packed) {
    path_ = Write("segment", "prefix" + packed + "suffix");
    start_ = 6;
    end_ = static_cast<uint32_t>(start_ + packed.size());
    auto* fh = OpenDeltaHandle(&context_, path_.c_str());
    EXPECT_NE(fh, nullptr);
    return fh;
  }
  // Reads size bytes in reads of the given sizes in turn, as CheckControl
  // walks (unfed) or as the library reads.
  static std::string ReadAll(DeltaReadHandle* fh, size_t size, bool unfed) {
    const size_t sizes[] = {1, 4, 3, 70001, 1, 16, 5000};
    std::string out;
    for (size_t i = 0; out.size() < size; i++) {
      std::string bytes(std::min(sizes[i % std::size(sizes)], size - out.size()), '\0');
      guint8* at = reinterpret_cast<guint8*>(&bytes[0]);
      bool read = false;
      if (unfed && bytes.size() == 1)
        read = ReadUnfedByte(fh, at);
      else if (unfed)
        read = ReadUnfed(fh, at, bytes.size());
      else if (bytes.size() == 4)
        read = HandleGetU32(AsFileHandle(fh), &word_);
      else
        read = HandleRead(AsFileHandle(fh), at, bytes.size()) > 0;
      if (!read) break;
      if (!unfed && bytes.size() == 4) {
        bytes = {char(word_ >> 24), char(word_ >> 16), char(word_ >> 8), char(word_)};
      }
      out += bytes;
    }
    return out;
  }
  static void Finish(DeltaWriteHandle* out) {
    EXPECT_TRUE(FinishWrite(out));
    g_free(out);
  }

  static guint32 word_;
  std::string path_;
  uint32_t start_ = 0;
  uint32_t end_ = 0;
};

guint32 InflatedSegmentTest::word_ = 0;

// Walked, then set again and read by the library: the same bytes and the
// digest of the second reading alone, whether the bytes were kept (the
// limit), dropped after the first step (a limit of one step) or never kept.
TEST_F(InflatedSegmentTest, AKeptSegmentSetAgainReadsTheSameBytes) {
  const std::string bytes = RandomBytes(300000, 21);
  for (size_t limit : {kDefaultLimit, size_t{1} << 16, size_t{0}}) {
    context_.kept_segment_limit = limit;
    auto* fh = OpenGzipSegment(bytes);
    ASSERT_EQ(SetKeptSegment(fh, start_, end_, TRUE), 1);
    EXPECT_EQ(ReadAll(fh, bytes.size(), true), bytes) << limit;
    EXPECT_EQ(fh->segment_kept, limit == kDefaultLimit) << limit;
    ASSERT_EQ(SetKeptSegment(fh, start_, end_, TRUE), 1);
    EXPECT_EQ(fh->position, 0u);
    EXPECT_EQ(ReadAll(fh, bytes.size(), false), bytes) << limit;
    EXPECT_EQ(HandleLength(AsFileHandle(fh)), static_cast<gssize>(bytes.size()));
    EXPECT_EQ(Digest(AsFileHandle(fh)), Md5Hex(bytes)) << limit;
    guint8 byte;
    EXPECT_EQ(Stderr([&] { EXPECT_EQ(HandleRead(AsFileHandle(fh), &byte, 1), -1); }),
              "XDelta: read failed: No data available\n");
    Release(fh);
  }
}

// The second reading of a kept segment does not go back to the file; one
// past the limit is inflated again from the file.
TEST_F(InflatedSegmentTest, KeptBytesAreNotInflatedAgain) {
  const std::string bytes = RandomBytes(200000, 22);
  for (size_t limit : {kDefaultLimit, size_t{1} << 16}) {
    context_.kept_segment_limit = limit;
    auto* fh = OpenGzipSegment(bytes);
    ASSERT_EQ(SetKeptSegment(fh, start_, end_, TRUE), 1);
    ASSERT_EQ(ReadAll(fh, bytes.size(), true), bytes);
    int fd = open(path_.c_str(), O_WRONLY);
    const std::string zeros(end_ - start_, '\0');
    ASSERT_EQ(pwrite(fd, zeros.data(), zeros.size(), start_), static_cast<ssize_t>(zeros.size()));
    close(fd);
    ASSERT_EQ(SetKeptSegment(fh, start_, end_, TRUE), 1);
    std::string again;
    std::string printed = Stderr([&] { again = ReadAll(fh, bytes.size(), false); });
    if (limit == kDefaultLimit) {
      EXPECT_EQ(again, bytes);
      EXPECT_EQ(printed, "");
    } else {
      EXPECT_EQ(again, "");
      EXPECT_EQ(printed, "XDelta: read failed: No data available\n");
    }
    Release(fh);
  }
}

// Reads, words and copies of mixed sizes, across the inflation steps: the
// digest is EDSIO's MD5 of the bytes read since the segment was set, then
// of those read since the last close (none under no_verify); the walk's
// unfed bytes are left out.
TEST_F(InflatedSegmentTest, TheDigestCoversTheBytesReadInOrder) {
  const std::string bytes = RandomBytes(250000, 23);
  for (bool kept : {false, true}) {
    auto* fh = OpenGzipSegment(bytes);
    ASSERT_EQ((kept ? SetKeptSegment : SetSegment)(fh, start_, end_, TRUE), 1);
    FileHandle* in = AsFileHandle(fh);
    std::string unfed = ReadAll(fh, 10, true);
    std::string fed = ReadAll(fh, 80000, false);
    auto* out = OpenOutput("copied");
    ASSERT_TRUE(HandleCopy(in, AsFileHandle(out), 0, 70000));
    Finish(out);
    std::string copied = ReadFileBytes(out_path_);
    fed += copied + ReadAll(fh, 3, false);
    EXPECT_EQ(unfed + fed, bytes.substr(0, unfed.size() + fed.size())) << kept;
    EXPECT_EQ(Digest(AsFileHandle(fh)), Md5Hex(fed)) << kept;
    EXPECT_EQ(Digest(AsFileHandle(fh)), Md5Hex(fed)) << kept;  // finalised once
    HandleClose(in, 0);
    std::string after = ReadAll(fh, 66000, false);
    EXPECT_EQ(Digest(AsFileHandle(fh)), Md5Hex(after)) << kept;
    EXPECT_EQ(fh->position, unfed.size() + fed.size() + after.size());
    HandleClose(in, 0);
    context_.no_verify = TRUE;
    ReadAll(fh, 100, false);
    EXPECT_EQ(Digest(in), Md5Hex("")) << kept;
    context_.no_verify = FALSE;
    Release(fh);
  }
}

// A copy reaches the output in whole runs, but its progress counts the
// pieces a copy piece by piece would write, also across an inflation step;
// on a stream cut short it leaves only whole pieces written.
TEST_F(InflatedSegmentTest, CopiesCountTheirPieces) {
  const std::string bytes = CompressibleBytes(400000, 24);
  std::vector<uint32_t> progress_calls;
  context_.progress_hook = RecordProgress;
  context_.progress_user = &progress_calls;
  struct Case {
    size_t skip, length;
    std::vector<uint32_t> progress;
  } cases[] = {
      {100, 5000, {1024, 2048, 3072, 4096, 5000}},
      {65000, 3000, {1024, 2048, 3000}},  // the first piece crosses the step
      {0, 700, {700}},
  };
  for (const Case& c : cases) {
    auto* fh = OpenGzipSegment(bytes);
    ASSERT_EQ(SetSegment(fh, start_, end_, TRUE), 1);
    ReadAll(fh, c.skip, false);
    auto* out = OpenOutput("copied");
    context_.progress_total = 1 << 20;
    context_.progress_done = 0;
    progress_calls.clear();
    EXPECT_TRUE(HandleCopy(AsFileHandle(fh), AsFileHandle(out), 0, c.length));
    EXPECT_EQ(progress_calls, c.progress) << c.skip;
    Finish(out);
    EXPECT_EQ(ReadFileBytes(out_path_), bytes.substr(c.skip, c.length));
    Release(fh);
  }

  std::string packed = Gzip(bytes);
  std::string path = Write("cut", "prefix" + packed.substr(0, packed.size() * 6 / 10));
  auto* fh = OpenDeltaHandle(&context_, path.c_str());
  ASSERT_EQ(SetSegment(fh, 6, fh->file_length, TRUE), 1);
  auto* out = OpenOutput("cut.out");
  context_.progress_done = 0;
  EXPECT_EQ(Stderr([&] {
              EXPECT_FALSE(HandleCopy(AsFileHandle(fh), AsFileHandle(out), 0, bytes.size()));
            }),
            "XDelta: read failed: No data available\n");
  Finish(out);
  std::string written = ReadFileBytes(out_path_);
  EXPECT_GT(written.size(), 0u);
  EXPECT_EQ(written.size() % kCopyPieceBytes, 0u);
  EXPECT_EQ(written, bytes.substr(0, written.size()));
  EXPECT_EQ(context_.progress_done, written.size());
  Release(fh);
}

// Inflated ahead while another segment (here a kept one) is read, the
// patch data reads as it would without: the same bytes written, up to the
// same failure. One that is never set goes with the handle.
TEST_F(InflatedSegmentTest, ASegmentInflatedAheadReadsAsItWouldWithout) {
  const std::string bytes = CompressibleBytes(300000, 26);
  const std::string packed = Gzip(bytes);
  for (const std::string& stream : {packed, packed.substr(0, packed.size() / 2)}) {
    std::string written[2], printed[2];
    for (bool ahead : {false, true}) {
      auto* fh = OpenStream(stream);
      if (ahead) InflateSegmentAhead(fh, start_, end_);
      ASSERT_EQ(SetKeptSegment(fh, start_, end_, TRUE), 1);
      ReadAll(fh, 1000, true);
      ASSERT_EQ(SetSegment(fh, start_, end_, TRUE), 1);
      EXPECT_EQ(fh->segment_ahead, ahead);
      auto* out = OpenOutput("copied");
      printed[ahead] =
          Stderr([&] { HandleCopy(AsFileHandle(fh), AsFileHandle(out), 0, bytes.size()); });
      Finish(out);
      written[ahead] = ReadFileBytes(out_path_);
      EXPECT_EQ(Digest(AsFileHandle(fh)), Md5Hex(written[ahead]));
      Release(fh);
    }
    EXPECT_TRUE(written[0] == written[1]) << stream.size();
    EXPECT_TRUE(written[1] == bytes.substr(0, written[1].size()));
    EXPECT_EQ(printed[0], printed[1]);
  }

  auto* fh = OpenStream(packed);
  InflateSegmentAhead(fh, start_, end_);
  Release(fh);
}

// A delta whose control inflates to more than the limit is read and applied
// as one within it, and a damaged one fails with the same message.
TEST_F(InflatedSegmentTest, AControlAboveTheLimitIsReadTheSameWay) {
  std::string old_bytes = RandomBytes(1 << 20, 25);
  std::string new_bytes = old_bytes;
  for (size_t at = 0; at < new_bytes.size(); at += 64) new_bytes[at] ^= 0x5A;
  DeltaImage image = SplitDelta(MakeDelta("many", old_bytes, new_bytes));
  ASSERT_GT(image.control.size(), size_t{1} << 16);
  std::string whole = Write("whole.xd", BuildDelta(image));
  std::string cut = BuildDelta(image);
  size_t control_end = cut.size() - kDeltaTailBytes;
  cut.erase(control_end - 2000, 1500);  // the control's gzip stream cut short
  std::string damaged = Write("damaged.xd", cut);
  for (size_t limit : {kDefaultLimit, size_t{1} << 16}) {
    context_.kept_segment_limit = limit;
    EXPECT_EQ(Stderr([&] {
                EXPECT_EQ(
                    deltaup::delta::ApplyInContext(&context_, whole.c_str(),
                                                   Path("many.old").c_str(), Path("out").c_str()),
                    deltaup::delta::Result::Applied);
              }),
              "")
        << limit;
    EXPECT_TRUE(ReadFileBytes(Path("out")) == new_bytes) << limit;
    EXPECT_EQ(Stderr([&] {
                EXPECT_EQ(
                    deltaup::delta::ApplyInContext(&context_, damaged.c_str(),
                                                   Path("many.old").c_str(), Path("out").c_str()),
                    deltaup::delta::Result::DeltaUnreadable);
              }),
              "XDelta: read failed: No data available\n")
        << limit;
  }
}

}  // namespace

}  // namespace deltaup::delta
