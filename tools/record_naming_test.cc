/*
 * Checks the naming rules on fixed examples: paths to resource names, texts that are refused, and
 * paths whose names coincide.
 */
#include "tools/record_naming.h"

#include <gtest/gtest.h>

namespace deltaup {
namespace {

TEST(RecordNamingTest, NamesRecordsAsTheShippedBuildDoes) {
  const struct {
    const char* relative;
    const char* path;
    const char* name;
  } cases[] = {
      {"Game.exe", "Game.exe", "GAME_EXE_0000"},
      {"Data/Maps/Level1.map", "Data\\Maps\\Level1.map", "DATA_MAPS_LEVEL1_MAP_0000"},
      {"a.b.c", "a.b.c", "A_B_C_0000"},
      {"Sound Files/intro-1.OGG", "Sound Files\\intro-1.OGG", "SOUND FILES_INTRO-1_OGG_0000"},
      {"noext", "noext", "NOEXT_0000"},
  };
  // The path column is the expected result of the first call and the input of the second.
  for (const auto& c : cases) {
    EXPECT_EQ(RecordPathOf(c.relative), c.path);
    EXPECT_EQ(ResourceNameOf(c.path), c.name) << c.path;
  }
}

TEST(RecordNamingTest, FindsBytesAPatcherCannotCarry) {
  EXPECT_EQ(FindUncarriableByte("Plain title 7-bit ~!"), "");
  // "caf" fills bytes 0 to 2, so the scan stops at 0xC3 and does not reach 0xA9.
  EXPECT_NE(FindUncarriableByte("caf\xC3\xA9").find("0xC3 at byte 3"), std::string::npos);
  EXPECT_NE(FindUncarriableByte("two\rlines").find("carriage return"), std::string::npos);
  EXPECT_EQ(FindUnsplittableComponent("Data/file.bin"), "");
  EXPECT_NE(FindUnsplittableComponent("Data/back\\slash"), "");
}

TEST(RecordNamingTest, ReportsEveryClashWithBothPaths) {
  // Both "a\b.c" and "A_B_C" become A_B_C_0000, while "d" stays apart.
  EXPECT_TRUE(FindNameClashes({"a\\b.c", "A_B_C", "d"}).size() == 1);
  std::vector<std::string> clashes = FindNameClashes({"x.y", "X_Y", "x\\y", "other"});
  ASSERT_EQ(clashes.size(), 2u);
  EXPECT_EQ(clashes[0], "\"x.y\" and \"X_Y\" would both be resource X_Y_0000");
  EXPECT_EQ(clashes[1], "\"x.y\" and \"x\\y\" would both be resource X_Y_0000");
  // "a.b" becomes A_B_0000, which differs from A_0000 and B_0000.
  EXPECT_TRUE(FindNameClashes({"a", "b", "a.b"}).empty());
}

}  // namespace
}  // namespace deltaup
