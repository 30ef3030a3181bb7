#include "platform/program_arguments.h"

#include <gtest/gtest.h>

namespace deltaup {
namespace {

// The test program's own command line: gtest's options aside, what it was
// started with, its first argument its own path.
TEST(ProgramArgumentsTest, GivesTheProgramAndItsArgumentsInUtf8) {
  char program[] = "tests";
  char* argv[] = {program, nullptr};
  const std::vector<std::string> arguments = ProgramArguments(1, argv);
  ASSERT_FALSE(arguments.empty());
  EXPECT_FALSE(arguments[0].empty());
#ifndef _WIN32
  EXPECT_EQ(std::vector<std::string>{"tests"}, arguments);
#endif
}

}  // namespace
}  // namespace deltaup
