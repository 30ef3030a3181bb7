/*
 * Checks the readable-file test against real entries on disk, mostly as the callback of
 * IsAcceptableInstallFolder, once directly.
 */
#include "platform/gtk/readable_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dialog.h"
#include "platform/temp_folder.h"

namespace deltaup {
namespace {

TEST(ReadableFileTest, OnlyARegularFileCountsAndAFifoDoesNotBlock) {
  TempFolder temp;
  temp.Write("product/Game.exe", "MZ");
  temp.Write("decoy/Game.exe/inside", "");  // a folder named like the file
  temp.Write("pipe/other", "");
  // Nothing opens this FIFO for writing, so a blocking open for reading would hang the test here.
  ASSERT_EQ(mkfifo(temp.PathOf("pipe/Game.exe").c_str(), 0644), 0);
  const struct {
    std::string folder;
    bool acceptable;
  } cases[] = {
      {temp.PathOf("product"), true},
      {temp.PathOf("product/"), true},  // a root's separator is doubled
      {temp.path(), false},
      {temp.PathOf("decoy"), false},
      {temp.PathOf("pipe"), false},     // and returns
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsAcceptableInstallFolder(c.folder, u"Game.exe", IsReadableRegularFile),
              c.acceptable)
        << c.folder;
  }
  // The folder holds "Game.exe"; a name differing only in case does not count.
  EXPECT_FALSE(IsAcceptableInstallFolder(temp.PathOf("product"), u"game.exe",
                                         IsReadableRegularFile));
}

TEST(ReadableFileTest, RefusesAFileItCannotOpen) {
  // Root passes over permission bits, so mode 0 would not make the open fail and the expectation
  // below could not hold.
  if (geteuid() == 0) GTEST_SKIP() << "root opens every file";
  TempFolder temp;
  temp.Write("Game.exe", "MZ");
  temp.SetMode("Game.exe", 0);
  EXPECT_FALSE(IsReadableRegularFile(temp.PathOf("Game.exe")));
}

}  // namespace
}  // namespace deltaup
