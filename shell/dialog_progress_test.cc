#include "shell/dialog_progress.h"

#include <gtest/gtest.h>

namespace deltaup {
namespace {

TEST(ProgressPercentTest, DividesFirstThenTruncates) {
  const struct {
    uint32_t done, total;
    int percent;
  } cases[] = {
      {97, 97, 99},       {161, 161, 99},     {167, 167, 99},
      {193, 193, 99},     {10000, 10000, 100}, {4096, 10000, 40},
      {0, 0, 0},          {0, 10000, 0},      {1, 3, 33},
      {4096, 4096, 100},
      // Sizes past the signed 32-bit range.
      {0x80000000u, 0xFFFFFFFFu, 50}, {0xFFFFFFFFu, 0xFFFFFFFFu, 100},
      {4096, 0x90000000u, 0},
      // A file that grew while it was read.
      {0xFFFFFFFFu, 1, 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressPercent(c.done, c.total), c.percent)
        << c.done << " of " << c.total;
  }
}

}  // namespace
}  // namespace deltaup
