#include "delta/inflate_ahead.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "delta/delta_testutil.h"

namespace deltaup::delta {

namespace {

// What a reader of a stream sees: each step's bytes, then the count and
// errno of the step that ends it, twice. An intact stream's steps may be cut
// differently (from zlib until the whole inflate is there): the bytes in
// order and the ends are what must agree.
struct Steps {
  std::vector<std::string> bytes;
  std::vector<std::pair<ssize_t, int>> ends;
  std::string Joined() const {
    std::string joined;
    for (const std::string& step : bytes) joined += step;
    return joined;
  }
  bool operator==(const Steps& other) const {
    return Joined() == other.Joined() && ends == other.ends;
  }
};

Steps Direct(int fd, uint32_t start, uint32_t end) {
  Steps steps;
  SegmentInflater* inflater = new_segment_inflater(fd, start, end);
  std::string step(INFLATE_STEP_BYTES, '\0');
  while (steps.ends.size() < 2) {
    errno = 0;
    ssize_t got = inflate_step(inflater, reinterpret_cast<guint8*>(&step[0]));
    if (got > 0) steps.bytes.push_back(step.substr(0, got));
    else steps.ends.push_back({got, errno});
  }
  free_segment_inflater(inflater);
  return steps;
}

Steps Ahead(int fd, uint32_t start, uint32_t end) {
  Steps steps;
  InflateAhead* ahead = StartInflateAhead(fd, start, end);
  usleep(20000);  // let it run ahead as far as it may
  while (steps.ends.size() < 2) {
    const guint8* bytes = nullptr;
    errno = 0;
    ssize_t got = NextInflatedStep(ahead, &bytes);
    if (got > 0) steps.bytes.emplace_back(reinterpret_cast<const char*>(bytes), got);
    else steps.ends.push_back({got, errno});
  }
  StopInflateAhead(ahead);
  return steps;
}

class InflateAheadTest : public DeltaTest {};

// Longer than the steps it may run ahead, cut short, damaged in the middle
// and empty: the same steps, end and failure as inflating in the reader.
TEST_F(InflateAheadTest, StepsComeOutAsTheInflatersWould) {
  const std::string bytes = CompressibleBytes(5u << 20, 31);
  const std::string packed = Gzip(bytes);
  std::string damaged = packed;
  damaged[packed.size() / 2] ^= 0x20;
  const std::string streams[] = {packed, packed.substr(0, packed.size() * 6 / 10), damaged,
                                 Gzip("")};
  for (const std::string& stream : streams) {
    std::string path = Write("stream", "prefix" + stream);
    int fd = open(path.c_str(), O_RDONLY);
    const uint32_t end = 6 + static_cast<uint32_t>(stream.size());
    Steps direct = Direct(fd, 6, end);
    EXPECT_TRUE(Ahead(fd, 6, end) == direct) << stream.size();
    close(fd);
    EXPECT_FALSE(direct.ends.empty());
  }
}

TEST_F(InflateAheadTest, StopsWhereverTheReaderIs) {
  const std::string packed = Gzip(CompressibleBytes(6u << 20, 32));
  std::string path = Write("stream", "prefix" + packed);
  int fd = open(path.c_str(), O_RDONLY);
  for (int taken : {0, 1, 3}) {
    InflateAhead* ahead = StartInflateAhead(fd, 6, 6 + static_cast<uint32_t>(packed.size()));
    for (int i = 0; i < taken; i++) {
      const guint8* bytes = nullptr;
      EXPECT_GT(NextInflatedStep(ahead, &bytes), 0);
    }
    StopInflateAhead(ahead);
  }
  close(fd);
}

}  // namespace

}  // namespace deltaup::delta
