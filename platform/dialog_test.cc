/*
 * Tests the install-folder rule in its UTF-16 and native byte forms, first with fake checks that
 * record each path asked, then with IsReadableFile on real files in a temporary folder. The
 * recorded lists matter as much as the answers: they pin how the candidate path is built and when
 * no check is made.
 */
#include "platform/dialog.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/system_env.h"
#include "platform/temp_folder.h"

namespace deltaup {
namespace {

TEST(InstallFolderTest, AcceptsAFolderOnlyWhenItsBaseFileIsReadable) {
  const std::set<std::u16string> readable = {u"/games/demo/Game.exe",
                                             u"//Game.exe"};
  std::vector<std::u16string> asked;
  const ReadableFileCheck check = [&](const std::u16string& path) {
    asked.push_back(path);
    return readable.count(path) > 0;
  };
  EXPECT_TRUE(IsAcceptableInstallFolder(u"/games/demo", u"Game.exe", check));
  EXPECT_FALSE(IsAcceptableInstallFolder(u"/games", u"Game.exe", check));
  EXPECT_FALSE(IsAcceptableInstallFolder(u"/games/demo/sub", u"Game.exe", check));
  // A root already ends in its separator; the doubled one is kept.
  EXPECT_TRUE(IsAcceptableInstallFolder(u"/", u"Game.exe", check));
  // One question for each folder, in call order, and no search of parents or subfolders.
  EXPECT_EQ(asked, (std::vector<std::u16string>{
                       u"/games/demo/Game.exe", u"/games/Game.exe",
                       u"/games/demo/sub/Game.exe", u"//Game.exe"}));
}

TEST(InstallFolderTest, NativeRuleKeepsTheFolderBytesAsTheyAre) {
  std::vector<std::string> asked;
  const NativeFileCheck check = [&](const std::string& path) {
    asked.push_back(path);
    return path == "/spiele/d\xC3\xA9mo/Game.exe";
  };
  EXPECT_TRUE(IsAcceptableInstallFolder("/spiele/d\xC3\xA9mo", u"Game.exe", check));
  EXPECT_FALSE(IsAcceptableInstallFolder("/spiele", u"Game.exe", check));
  // No resource text names such a file; nothing is asked.
  EXPECT_FALSE(IsAcceptableInstallFolder("/spiele", u"G\u0100.exe", check));
  // Two entries for three calls: U+0100 does not fit in a byte, so the last call never reached the
  // check.
  EXPECT_EQ(asked, (std::vector<std::string>{"/spiele/d\xC3\xA9mo/Game.exe",
                                             "/spiele/Game.exe"}));
}

TEST(InstallFolderTest, OnlyAReadableRegularFileCounts) {
  SystemEnv env;
  TempFolder folder;
  // Empty on purpose: being readable is what counts, not having content.
  folder.Write("with/Game.exe", "");
  // Makes Game.exe itself a folder, which may open but cannot be read.
  folder.Write("dir/Game.exe/inner", "x");
  folder.Write("locked/Game.exe", "x");
  folder.SetMode("locked/Game.exe", 0);
  const NativeFileCheck check = [&](const std::string& path) {
    return IsReadableFile(env, path);
  };
  EXPECT_TRUE(IsAcceptableInstallFolder(folder.PathOf("with"), u"Game.exe", check));
  EXPECT_FALSE(IsAcceptableInstallFolder(folder.PathOf("dir"), u"Game.exe", check));
  EXPECT_FALSE(IsAcceptableInstallFolder(folder.path(), u"Game.exe", check));
  std::unique_ptr<SequentialFile> file;
  // Mode 0 does not stop a privileged user such as root, so the last expectation would fail there.
  // The skip comes after the other checks, which hold for any user.
  if (env.NewSequentialFile(folder.PathOf("locked/Game.exe"), &file).ok()) {
    GTEST_SKIP() << "running with the power to read any file";
  }
  EXPECT_FALSE(IsAcceptableInstallFolder(folder.PathOf("locked"), u"Game.exe", check));
}

}  // namespace
}  // namespace deltaup
