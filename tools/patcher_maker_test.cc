/*
 * Runs MakePatcher on tiny product folders in a temporary directory and checks the exit status,
 * the error text and the resources in the written file. SetUp prepares a request, each test
 * adjusts the options it is about and calls Make(), then inspects the streams or the output. An
 * environment subclass fakes the tool's own path, so a patcher beside the tool is looked for
 * inside the temporary folder.
 */
#include "tools/patcher_maker.h"

#include <gtest/gtest.h>

#include <sstream>

#include "delta/delta.h"
#include "platform/env_linux.h"
#include "shell/resource_store.h"
#include "tools/tools_testutil.h"

namespace deltaup {
namespace {

// The running tool appears to live in folder/bin.
class EnvWithToolIn : public LinuxEnv {
 public:
  explicit EnvWithToolIn(std::string folder) : folder_(std::move(folder)) {}
  Status GetExecutablePath(std::string* path) override {
    *path = folder_ + "/bin/deltaup";
    return Status();
  }

 private:
  std::string folder_;
};

class PatcherMakerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    delta::InitDeltaDriver();
    dir_.Write("old/Game.exe", "v1");
    dir_.Write("new/Game.exe", "v2");
    // The two trees differ in one file, Game.exe, so a run that gets as far as generating has one
    // delta to make.
    options_.request = {dir_.PathOf("old"), dir_.PathOf("new"), "Demo", "Game.exe"};
    options_.output = dir_.PathOf("patcher");
  }

  int Make() { return MakePatcher(env_, options_, out_, err_, false); }

  TempFolder dir_;
  // Built from dir_.path(), so it must stay declared after dir_: members are initialised in
  // declaration order.
  EnvWithToolIn env_{dir_.path()};
  MakeOptions options_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(PatcherMakerTest, TakesThePatcherBesideTheToolAndTheIconGiven) {
  WriteStubPatcher(dir_, "bin/deltaup-patcher");
  std::string png = "\x89PNG\r\n\x1a\n not really an image";
  dir_.Write("mine.png", png);
  options_.icon = dir_.PathOf("mine.png");
  ASSERT_EQ(Make(), 0) << err_.str();
  std::string image = dir_.Read("patcher");
  ResourceStore store =
      ResourceStore::Parse({reinterpret_cast<const uint8_t*>(image.data()), image.size()});
  ASSERT_TRUE(store.ok());
  ByteSpan icon = *store.Find(kIconType, kIconName);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(icon.data), icon.size), png);
  ByteSpan title = *store.Find(kTitleType, kTitleName);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(title.data), title.size), "Demo\r\n");
  ByteSpan base = *store.Find(kBaseFileType, kBaseFileName);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(base.data), base.size), "Game.exe\r\n");
  // The literal is split because a hex escape takes in every hex digit after it, and the E of ELF
  // is one.
  EXPECT_EQ(image.compare(0, 4, "\x7f" "ELF"), 0);
}

// No stub patcher is written here, so the patcher, the icon and the output folder are all refused
// in a single run, and err_ must list them in that order.
TEST_F(PatcherMakerTest, ReportsEveryRefusalAtOnceAndWritesNothing) {
  dir_.Write("bad.png", "GIF89a");
  options_.icon = dir_.PathOf("bad.png");
  options_.output = dir_.PathOf("no-such-folder/patcher");
  EXPECT_EQ(Make(), 1);
  EXPECT_EQ(err_.str(),
            "deltaup make: " + dir_.PathOf("bin/deltaup-patcher") +
                ": the patcher executable does not exist; build deltaup-patcher or name one "
                "with --patcher PATH\n"
                "deltaup make: " + dir_.PathOf("bad.png") + ": the icon is not a PNG image\n"
                "deltaup make: " + options_.output + ": its folder " +
                dir_.PathOf("no-such-folder") + " does not exist\n"
                "deltaup make: nothing written\n");
  EXPECT_EQ(out_.str().find("[1/1]"), std::string::npos);  // no delta was made
}

TEST_F(PatcherMakerTest, RefusesAPatcherThatAlreadyCarriesResources) {
  options_.patcher = WriteStubPatcher(dir_, "stub");
  ASSERT_EQ(Make(), 0) << err_.str();
  // The first run's output, which now holds resources, serves as the patcher of the second run.
  options_.patcher = options_.output;
  options_.output = dir_.PathOf("again");
  EXPECT_EQ(Make(), 1);
  EXPECT_NE(err_.str().find("already carries resources"), std::string::npos) << err_.str();
  EXPECT_FALSE(env_.FileExists(options_.output));
}

}  // namespace
}  // namespace deltaup
