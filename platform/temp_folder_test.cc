/*
 * Removes a subfolder and then the whole folder while files in them are read-only, and checks that
 * a file beside the subfolder survives the first step.
 */
#include "platform/temp_folder.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace deltaup {
namespace {

namespace fs = std::filesystem;

// Windows removes no read-only file: RemoveAll takes them too.
TEST(TempFolderTest, RemoveAllTakesReadOnlyFilesAndTheFolderItself) {
  TempFolder folder;
  folder.Write("Data/kept.txt", "kept");
  folder.Write("Data/Sub/locked.bin", "locked");
  folder.SetMode("Data/Sub/locked.bin", 0444);
  folder.Write("other.txt", "other");
  folder.RemoveAll("Data");
  EXPECT_EQ((std::map<std::string, std::string>{{"other.txt", "other"}}), folder.Contents());
  folder.SetMode("other.txt", 0444);
  folder.RemoveAll("");
  // The destructor still runs on the missing folder; its removal ignores the error.
  EXPECT_FALSE(fs::exists(fs::u8path(folder.path())));
}

}  // namespace
}  // namespace deltaup
