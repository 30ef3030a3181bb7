/*
 * Pins the text of run file names built from fixed numbers, and checks that near misses of that
 * shape are refused.
 */
#include "engine/run_file_names.h"

#include <gtest/gtest.h>

namespace deltaup {
namespace {

TEST(RunFileNamesTest, NamesAreHiddenUniqueAndKnownByTheirShape) {
  const std::string delta = RunFileName(RunFileKind::kStagedDelta, 4321, 0);
  // 25 changes only the first letter, from a to z.
  const std::string output = RunFileName(RunFileKind::kNewVersion, 4321, 25);
  EXPECT_EQ(".deltaup-4321-aaaaaaaa.delta", delta);
  EXPECT_EQ(".deltaup-4321-zaaaaaaa.new", output);
  EXPECT_NE(RunFileName(RunFileKind::kNewVersion, 4321, 26), output);
  EXPECT_TRUE(IsRunFileName(delta));
  EXPECT_TRUE(IsRunFileName(output));
}

TEST(RunFileNamesTest, ProductFilesOfAnyOtherShapeAreNotTaken) {
  // Among the near misses are seven or nine letters, an empty or non-digit process id, an
  // upper-case letter, no leading dot, and text after the ending.
  for (const char* name :
       {"Patch.Tmp", "Game.exe.Patch", ".deltaup-", ".deltaup-12-abcdefgh",
        ".deltaup-12-abcdefg.new", ".deltaup-12-abcdefghi.new",
        ".deltaup--abcdefgh.new", ".deltaup-1x-abcdefgh.new",
        ".deltaup-12-abcdEfgh.new", ".deltaup-12-abcdefgh.new.bak",
        "deltaup-12-abcdefgh.new", ".deltaup-12-abcdefgh.tmp"}) {
    EXPECT_FALSE(IsRunFileName(name)) << name;
  }
}

}  // namespace
}  // namespace deltaup
