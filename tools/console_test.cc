/*
 * Captures real output on the process's own standard error, then checks that the descriptor
 * survives.
 */
#include "tools/console.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace deltaup {
namespace {

TEST(ConsoleTest, CapturesStreamAndDescriptorWritesThenRestoresStandardError) {
  bool captured = false;
  std::string text = CaptureStandardError(
      [] {
        fprintf(stderr, "XDelta: one\n");
        // Bypasses stdio, which a capture of the stream alone would miss.
        ssize_t ignored = write(STDERR_FILENO, "two\n", 4);
        (void)ignored;
      },
      &captured);
  EXPECT_TRUE(captured);
  EXPECT_EQ(text, "XDelta: one\ntwo\n");
  // A second capture must start empty, without the first one's text.
  text = CaptureStandardError([] {}, &captured);
  EXPECT_EQ(text, "");
  EXPECT_NE(fcntl(STDERR_FILENO, F_GETFD), -1);
}

}  // namespace
}  // namespace deltaup
