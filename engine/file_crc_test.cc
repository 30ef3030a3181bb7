/*
 * Runs the checksum by file name over files written to a test folder and compares both the value
 * and the recorded progress series. Expected values come from zlib or a fixed constant, and a read
 * made to fail shows where the checksum stops.
 */
#include "engine/file_crc.h"

#include <errno.h>

#include <random>

#include <gtest/gtest.h>
#include <zlib.h>

#include "engine/engine_testutil.h"

namespace deltaup {
namespace {

using FileCrcTest = FileReadingTest;

// Seeded with the size, so that two calls with the same n give the same bytes, as the table below
// needs.
std::string RandomBytes(size_t n) {
  std::mt19937 generator(static_cast<unsigned>(n));
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

TEST_F(FileCrcTest, ValuesAndProgressSeries) {
  struct {
    std::string content;
    uint32_t crc;
    ProgressSeries series;
  } const cases[] = {
      {"123456789", 0xCBF43926, {{9, 9}, {9, 9}}},
      {"", 0, {{0, 0}}},
      {std::string(4096, 'x'), ZlibCrc(std::string(4096, 'x')),
       {{4096, 4096}, {4096, 4096}}},
      {RandomBytes(10000), ZlibCrc(RandomBytes(10000)),
       {{4096, 10000}, {8192, 10000}, {10000, 10000}, {10000, 10000}}},
  };
  for (const auto& c : cases) {
    dir_.Write("f", c.content);
    sink_.series.clear();
    // Not 0, so that the empty file's 0 must have been written by the call.
    uint32_t crc = 1;
    EXPECT_TRUE(ComputeFileCrc(env_, dir_.PathOf("f"), &crc, &sink_));
    EXPECT_EQ(c.crc, crc) << c.content.size();
    EXPECT_EQ(c.series, sink_.series) << c.content.size();
  }
}

TEST_F(FileCrcTest, MatchesZlibOnOddSizes) {
  // Sizes beside the chunk's edges: 12289 is three chunks of 4096 and one byte.
  for (size_t size : {1u, 4095u, 4097u, 12289u, 100003u}) {
    std::string content = RandomBytes(size);
    dir_.Write("f", content);
    uint32_t crc = 0;
    ASSERT_TRUE(ComputeFileCrc(env_, dir_.PathOf("f"), &crc, &sink_));
    EXPECT_EQ(ZlibCrc(content), crc) << size;
  }
}

TEST_F(FileCrcTest, MissingFileGivesZeroAndNoProgress) {
  uint32_t crc = 1;
  EXPECT_FALSE(ComputeFileCrc(env_, dir_.PathOf("none"), &crc, &sink_));
  EXPECT_EQ(0u, crc);
  EXPECT_TRUE(sink_.series.empty());
}

TEST_F(FileCrcTest, FailingReadEndsTheChecksumAfterWhatWasRead) {
  std::string content = RandomBytes(10000);
  dir_.Write("f", content);
  // The first read succeeds and the second fails, leaving 4096 bytes in the checksum.
  env_.FailCalls(EnvOp::kRead, Status(Status::kIoError, EIO), "f", 1);
  uint32_t crc = 0;
  EXPECT_TRUE(ComputeFileCrc(env_, dir_.PathOf("f"), &crc, &sink_));
  EXPECT_EQ(ZlibCrc(content.substr(0, 4096)), crc);
  // The failed read counts as 0 bytes, so 4096 is reported again.
  EXPECT_EQ((ProgressSeries{{4096, 10000}, {4096, 10000}}), sink_.series);
}

}  // namespace
}  // namespace deltaup
