/*
 * Pins how ProgramName cuts a start path down to a name, and how VersionText lays out its two
 * lines for the tool and for a renamed program.
 */
#include "shell/program_version.h"

#include <gtest/gtest.h>

namespace deltaup {
namespace {

TEST(ProgramVersionTest, TheProgramIsNamedAsItWasStarted) {
  const struct {
    const char* argv0;
    const char* name;
  } cases[] = {
      {"/usr/bin/deltaup", "deltaup"},
      {"./DemoGame-Update", "DemoGame-Update"},
      {"Update", "Update"},
      {"dir/", "dir"},
      {"", "fallback"},
      {nullptr, "fallback"},
      {"/", "fallback"},
  };
  // The name is compared as a std::string, so the contents are matched and not the pointers.
  for (const auto& c : cases) EXPECT_EQ(ProgramName(c.argv0, "fallback"), c.name);
}

TEST(ProgramVersionTest, TheVersionNamesThePackageAndTheBackend) {
  // rfind with position 0 can match only at the start, making it a prefix test that leaves the
  // backend's name open.
  const std::string tool = VersionText("deltaup", "delta backend");
  // The library's or the portable backend, as the build picked.
  EXPECT_EQ(tool.rfind("deltaup " DELTAUP_VERSION "\ndelta backend: ", 0), 0u) << tool;
  EXPECT_NE(tool.find("(xdelta 1.1 format)"), std::string::npos) << tool;
  const std::string patcher = VersionText("Update", "Delta-Backend");
  EXPECT_EQ(patcher.rfind("Update (deltaup) " DELTAUP_VERSION "\nDelta-Backend: ", 0), 0u)
      << patcher;
}

}  // namespace
}  // namespace deltaup
