#include "platform/module_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

namespace deltaup {
namespace {

size_t OpenDescriptors() {
  const std::filesystem::directory_iterator fds("/proc/self/fd");
  return static_cast<size_t>(std::distance(begin(fds), end(fds)));
}

// What a damaged or cut-off program might carry instead of its module: a
// clear error and no descriptor left behind (the window is then not shown).
TEST(ModuleLoaderTest, BytesThatAreNoModuleGiveAnErrorAndLeaveNothingOpen) {
  const std::string cases[] = {"", "not a shared object", std::string("\x7f" "ELF\x02\x01\x01", 7)};
  for (const std::string& bytes : cases) {
    const size_t before = OpenDescriptors();
    std::string error;
    EXPECT_EQ(LoadEmbeddedModule(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                 "test-module", "entry", &error),
              nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

}  // namespace
}  // namespace deltaup
