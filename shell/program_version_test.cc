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
  for (const auto& c : cases) EXPECT_EQ(ProgramName(c.argv0, "fallback"), c.name);
}

TEST(ProgramVersionTest, TheVersionNamesThePackageAndTheBackend) {
  const std::string tool = VersionText("deltaup", "delta backend");
  EXPECT_EQ(tool.rfind("deltaup " DELTAUP_VERSION "\ndelta backend: libxdelta 1.1", 0), 0u)
      << tool;
  const std::string patcher = VersionText("Update", "Delta-Backend");
  EXPECT_EQ(patcher.rfind("Update (deltaup) " DELTAUP_VERSION "\nDelta-Backend: ", 0), 0u)
      << patcher;
}

}  // namespace
}  // namespace deltaup
