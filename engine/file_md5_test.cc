/*
 * Compares digests, as hex text, and progress series for files of no, one and several chunks, then
 * covers a file that is missing and one whose read fails.
 */
#include "engine/file_md5.h"

#include <errno.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "engine/engine_testutil.h"

namespace deltaup {
namespace {

std::string Hex(const Md5Digest& digest) {
  // Two digits for each of 16 bytes, and the closing NUL.
  char text[33];
  for (size_t i = 0; i < digest.size(); ++i) {
    // Each call writes two digits and a NUL, which the next call overwrites; the last NUL lands at
    // text[32].
    std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
  }
  return text;
}

using FileMd5Test = FileReadingTest;

TEST_F(FileMd5Test, DigestsAndProgressInChunksOf64KiB) {
  struct {
    std::string content;
    const char* md5;
    ProgressSeries series;
  } const cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", {{0, 0}}},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", {{3, 3}, {3, 3}}},
      {std::string(200000, 'x'), "4b98146705d4b0b98b758a78ff6fb73f",
       {{65536, 200000}, {131072, 200000}, {196608, 200000}, {200000, 200000},
        {200000, 200000}}},
  };
  for (const auto& c : cases) {
    dir_.Write("f", c.content);
    sink_.series.clear();
    Md5Digest digest{};
    EXPECT_TRUE(ComputeFileMd5(env_, dir_.PathOf("f"), &digest, &sink_));
    EXPECT_EQ(c.md5, Hex(digest)) << c.content.size();
    EXPECT_EQ(c.series, sink_.series) << c.content.size();
  }
}

TEST_F(FileMd5Test, MissingFileFailsWithoutProgressAndAFailingReadEndsTheDigest) {
  Md5Digest digest{};
  EXPECT_FALSE(ComputeFileMd5(env_, dir_.PathOf("none"), &digest, &sink_));
  EXPECT_TRUE(sink_.series.empty());

  dir_.Write("f", "abc");
  // The first read fails here, so no byte reaches the digest: the call still returns true, with
  // the MD5 of empty input.
  env_.FailCalls(EnvOp::kRead, Status(Status::kIoError, EIO), "f");
  EXPECT_TRUE(ComputeFileMd5(env_, dir_.PathOf("f"), &digest, &sink_));
  EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", Hex(digest));
}

}  // namespace
}  // namespace deltaup
