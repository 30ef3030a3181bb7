#include "delta/segment_inflater.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "delta/delta_testutil.h"

namespace deltaup::delta {

namespace {

// The bytes a reader gets, and the count and errno of the step that ends
// them.
struct Inflated {
  std::string bytes;
  ssize_t end = 0;
  int error = 0;
};

Inflated InflateAll(int fd, uint32_t start, uint32_t end) {
  Inflated inflated;
  SegmentInflater* inflater = new_segment_inflater(fd, start, end);
  std::string step(INFLATE_STEP_BYTES, '\0');
  for (;;) {
    errno = 0;
    ssize_t got = inflate_step(inflater, reinterpret_cast<guint8*>(&step[0]));
    if (got <= 0) {
      inflated.end = got;
      inflated.error = errno;
      break;
    }
    inflated.bytes.append(step, 0, static_cast<size_t>(got));
  }
  free_segment_inflater(inflater);
  return inflated;
}

class SegmentInflaterTest : public DeltaTest {};

// A segment inflated whole gives what one inflated as it is read gives
// (there, the end is put before the start, so nothing is inflated whole);
// damage, a cut, bytes after the member and a wrong size in the trailer
// give the same bytes and end either way. The large member is inflated
// whole on a thread while the first steps come from zlib.
TEST_F(SegmentInflaterTest, WholeAndStreamedGiveTheSame) {
  const std::string bytes = CompressibleBytes(3u << 20, 7);
  const std::string packed = Gzip(bytes);
  const std::string large_bytes = CompressibleBytes(2u << 20, 9) + RandomBytes(3u << 20, 9);
  const std::string large = Gzip(large_bytes);
  std::string large_damaged = large;
  large_damaged[large.size() * 3 / 4] ^= 0x20;
  std::string damaged = packed;
  damaged[packed.size() / 2] ^= 0x20;
  std::string wrong_size = packed;
  wrong_size[packed.size() - 1] ^= 0x01;
  struct Case {
    const char* name;
    std::string stream;
    bool intact;
  } cases[] = {
      {"intact", packed, true},
      {"empty", Gzip(""), true},
      {"damaged", damaged, false},
      {"cut short", packed.substr(0, packed.size() * 6 / 10), false},
      {"followed by more", packed + "tail", true},
      {"wrong size", wrong_size, false},
      {"large", large, true},
      {"large, damaged late", large_damaged, false},
  };
  for (const Case& c : cases) {
    std::string path = Write("stream", "prefix" + c.stream);
    int fd = open(path.c_str(), O_RDONLY);
    const uint32_t end = 6 + static_cast<uint32_t>(c.stream.size());
    Inflated whole = InflateAll(fd, 6, end);
    Inflated streamed = InflateAll(fd, 6, 0);
    close(fd);
    EXPECT_EQ(whole.bytes, streamed.bytes) << c.name;
    EXPECT_EQ(whole.end, streamed.end) << c.name;
    EXPECT_EQ(whole.error, streamed.error) << c.name;
    EXPECT_EQ(whole.end, c.intact ? 0 : -1) << c.name;
    if (c.intact) {
      const std::string& expected = c.stream == large ? large_bytes : bytes;
      EXPECT_EQ(whole.bytes, c.stream == Gzip("") ? "" : expected) << c.name;
    }
  }
}

// A failed step fails again, with the same errno.
TEST_F(SegmentInflaterTest, AFailureStays) {
  std::string path = Write("stream", Gzip(CompressibleBytes(1u << 20, 8)).substr(0, 100));
  int fd = open(path.c_str(), O_RDONLY);
  SegmentInflater* inflater = new_segment_inflater(fd, 0, 100);
  std::string step(INFLATE_STEP_BYTES, '\0');
  guint8* room = reinterpret_cast<guint8*>(&step[0]);
  errno = 0;
  while (inflate_step(inflater, room) > 0) {
  }
  errno = EIO;
  EXPECT_EQ(inflate_step(inflater, room), -1);
  EXPECT_EQ(errno, 0);
  free_segment_inflater(inflater);
  close(fd);
}

}  // namespace

}  // namespace deltaup::delta
