#include "delta/portable/output_pipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace deltaup {
namespace {

// Keeps what it is given; fails every write from the failing_at'th on.
class KeptSink : public ByteSink {
 public:
  explicit KeptSink(int failing_at = -1) : failing_at_(failing_at) {}
  bool Write(const uint8_t* bytes, size_t count) override {
    if (failing_at_ >= 0 && writes_++ >= failing_at_) return false;
    kept.insert(kept.end(), bytes, bytes + count);
    return true;
  }
  bool Finish() override {
    finished = true;
    return true;
  }
  std::string FailureText() const override { return "No space left on device"; }

  std::vector<uint8_t> kept;
  bool finished = false;

 private:
  int failing_at_;
  int writes_ = 0;
};

std::vector<uint8_t> Bytes(size_t count) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; i++) bytes[i] = static_cast<uint8_t>(i * 7 + i / 4099);
  return bytes;
}

// Outputs of no block, part of one, exactly one (the short first one or a
// whole one) and many, appended in pieces of several sizes, with and
// without a digest.
TEST(OutputPipelineTest, WritesAndDigestsEveryByteInOrder) {
  const size_t block = 1u << 20;
  const size_t first = 128u << 10;  // the first block, handed over early
  for (size_t size : {size_t{0}, size_t{1}, first - 1, first, first + 1, block - 1, block,
                      block + 1, 21 * block + 5}) {
    for (size_t piece : {size_t{1000}, block, 3 * block}) {
      for (bool digest : {true, false}) {
        const std::vector<uint8_t> bytes = Bytes(size);
        KeptSink sink;
        OutputPipeline pipeline(sink, digest);
        for (size_t at = 0; at < size; at += piece)
          ASSERT_TRUE(pipeline.Append(bytes.data() + at, std::min(piece, size - at)));
        const Md5Bytes expected = digest ? Md5Of(bytes.data(), size) : Md5Of(nullptr, 0);
        EXPECT_EQ(expected, pipeline.Digest()) << size << " in " << piece;
        EXPECT_TRUE(pipeline.Finish());
        EXPECT_TRUE(sink.finished);
        EXPECT_TRUE(sink.kept == bytes) << size << " in " << piece;
      }
    }
  }
}

// A failed write is told by a later append or by the finish, and nobody
// waits for ever; an output that is never finished ends its threads too.
TEST(OutputPipelineTest, AFailedWriteFailsALaterAppendOrTheFinish) {
  const std::vector<uint8_t> bytes = Bytes(40u << 20);
  for (int failing_at : {0, 3}) {
    KeptSink sink(failing_at);
    OutputPipeline pipeline(sink, true);
    bool appended = true;
    for (size_t at = 0; at < bytes.size() && appended; at += 65536)
      appended = pipeline.Append(bytes.data() + at, 65536);
    EXPECT_FALSE(appended && pipeline.Finish()) << failing_at;
    EXPECT_EQ("No space left on device", pipeline.FailureText());
  }
  KeptSink small(0);
  OutputPipeline unfinished(small, true);
  unfinished.Append(bytes.data(), 3u << 20);
  KeptSink tiny(0);
  OutputPipeline in_caller(tiny, true);
  EXPECT_TRUE(in_caller.Append(bytes.data(), 10));
  EXPECT_FALSE(in_caller.Finish());
}

}  // namespace
}  // namespace deltaup
