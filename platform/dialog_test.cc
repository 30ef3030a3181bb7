#include "platform/dialog.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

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
  EXPECT_EQ(asked, (std::vector<std::u16string>{
                       u"/games/demo/Game.exe", u"/games/Game.exe",
                       u"/games/demo/sub/Game.exe", u"//Game.exe"}));
}

}  // namespace
}  // namespace deltaup
