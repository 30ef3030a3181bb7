/*
 * Checks the install-folder rule against real directory entries: the base file must lie directly
 * in the folder, be a regular file and open for reading. Look-alikes under the right name must be
 * refused.
 */
#include "platform/gtk/install_folder_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/temp_folder.h"

namespace deltaup {
namespace {

TEST(InstallFolderCheckTest, AcceptsOnlyAFolderHoldingTheBaseFileAsAFile) {
  TempFolder temp;
  temp.Write("product/Game.exe", "MZ");
  temp.Write("product/sub/other", "");
  temp.Write("decoy/Game.exe/inside", "");  // a folder named like the file
  temp.Write("pipe/other", "");
  // Nothing ever writes to this FIFO, so a blocking open for reading would hang the test.
  ASSERT_EQ(mkfifo(temp.PathOf("pipe/Game.exe").c_str(), 0644), 0);

  EXPECT_TRUE(HoldsReadableBaseFile(temp.PathOf("product"), "Game.exe"));
  // Needs a file system that tells case apart.
  EXPECT_FALSE(HoldsReadableBaseFile(temp.PathOf("product"), "game.exe"));
  EXPECT_FALSE(HoldsReadableBaseFile(temp.path(), "Game.exe"));
  EXPECT_FALSE(HoldsReadableBaseFile(temp.PathOf("product/sub"), "Game.exe"));
  // A folder can be opened read-only too; only the file type check refuses it.
  EXPECT_FALSE(HoldsReadableBaseFile(temp.PathOf("decoy"), "Game.exe"));
  EXPECT_FALSE(HoldsReadableBaseFile(temp.PathOf("pipe"), "Game.exe"));  // and returns
  // A trailing separator, as a root has, doubles it.
  EXPECT_TRUE(HoldsReadableBaseFile(temp.PathOf("product/"), "Game.exe"));
}

TEST(InstallFolderCheckTest, RefusesAFileItCannotOpen) {
  // Permission bits do not stop root from reading, so the refusal could not be seen.
  if (geteuid() == 0) GTEST_SKIP() << "root opens every file";
  TempFolder temp;
  temp.Write("Game.exe", "MZ");
  temp.SetMode("Game.exe", 0);
  EXPECT_FALSE(HoldsReadableBaseFile(temp.path(), "Game.exe"));
}

}  // namespace
}  // namespace deltaup
