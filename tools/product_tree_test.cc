#include "tools/product_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/env_linux.h"
#include "platform/temp_folder.h"

namespace deltaup {
namespace {

using Paths = std::vector<std::string>;

class ProductTreeTest : public ::testing::Test {
 protected:
  TreeComparison Compare() {
    ProductTree old_tree = ListProductTree(dir_.PathOf("old"));
    ProductTree new_tree = ListProductTree(dir_.PathOf("new"));
    return CompareProductTrees(env_, dir_.PathOf("old"), old_tree, dir_.PathOf("new"), new_tree);
  }
  LinuxEnv env_;
  TempFolder dir_;
};

TEST_F(ProductTreeTest, SortsFilesIntoChangedAddedRemovedAndUnchanged) {
  dir_.Write("old/Same.txt", "same");
  dir_.Write("new/Same.txt", "same");
  dir_.Write("old/sub/empty", "");
  dir_.Write("new/sub/empty", "");
  dir_.Write("old/sub/deeper/flip", "abcd");  // same size, one byte differs
  dir_.Write("new/sub/deeper/flip", "abce");
  dir_.Write("old/grow", "1");
  dir_.Write("new/grow", "12");
  dir_.Write("old/to-empty", "x");
  dir_.Write("new/to-empty", "");
  dir_.Write("old/gone", "g");
  dir_.Write("new/sub/added", "a");
  mkdir(dir_.PathOf("new/empty-folder").c_str(), 0755);

  TreeComparison comparison = Compare();
  EXPECT_TRUE(comparison.refusals.empty());
  Paths changed;
  for (const ChangedFile& file : comparison.changed) changed.push_back(file.relative);
  EXPECT_EQ(changed, (Paths{"grow", "sub/deeper/flip", "to-empty"}));
  EXPECT_EQ(comparison.changed[0].old_size, 1u);
  EXPECT_EQ(comparison.changed[0].new_size, 2u);
  EXPECT_EQ(comparison.added, Paths{"sub/added"});
  EXPECT_EQ(comparison.removed, Paths{"gone"});
  EXPECT_EQ(comparison.unchanged, (Paths{"Same.txt", "sub/empty"}));
}

// Links are listed with their targets and never followed, whether they
// point at files, folders, nothing, or out of the tree.
TEST_F(ProductTreeTest, ComparesLinksByTheirTargets) {
  dir_.Write("old/a", "1");
  dir_.Write("new/a", "2");
  dir_.Write("old/sub/b", "b");
  dir_.Write("new/sub/b", "b");
  const struct {
    const char* path;
    const char* old_target;  // "" for none
    const char* new_target;
  } links[] = {
      {"same", "a", "a"},
      {"same-outside", "/etc", "/etc"},
      {"sub/changed", "b", "../a"},
      {"made", "", "sub"},
      {"removed", "sub/b", ""},
      {"dangling", "", "nowhere"},
  };
  for (const auto& link : links) {
    if (*link.old_target) symlink(link.old_target, dir_.PathOf(std::string("old/") + link.path).c_str());
    if (*link.new_target) symlink(link.new_target, dir_.PathOf(std::string("new/") + link.path).c_str());
  }

  TreeComparison comparison = Compare();
  EXPECT_TRUE(comparison.refusals.empty());
  std::vector<std::string> found;
  for (const LinkChange& change : comparison.links)
    found.push_back(change.relative + ":" + change.old_target + ">" + change.new_target);
  EXPECT_EQ(found, (Paths{"dangling:>nowhere", "made:>sub", "removed:sub/b>", "sub/changed:b>../a"}));
  // A link to a folder is not entered: its files are not the tree's.
  EXPECT_EQ(comparison.unchanged, Paths{"sub/b"});
  EXPECT_TRUE(comparison.created_folders.empty());
}

// A change of the permission bits is carried for a file whose bytes stay;
// a changed file's new version is made whole by its record.
TEST_F(ProductTreeTest, FindsModeChangesOfFilesWithTheSameBytes) {
  const struct {
    const char* path;
    const char* old_bytes;
    const char* new_bytes;
    int old_mode;
    int new_mode;
  } files[] = {{"run.sh", "echo", "echo", 0644, 0755},
               {"tool", "1", "2", 0600, 0755},
               {"keep", "k", "k", 0640, 0640}};
  for (const auto& file : files) {
    dir_.Write(std::string("old/") + file.path, file.old_bytes);
    dir_.Write(std::string("new/") + file.path, file.new_bytes);
    dir_.SetMode(std::string("old/") + file.path, file.old_mode);
    dir_.SetMode(std::string("new/") + file.path, file.new_mode);
  }

  TreeComparison comparison = Compare();
  // A changed file's new mode is carried too, with its new size.
  ASSERT_EQ(comparison.mode_changes.size(), 2u);
  EXPECT_EQ(comparison.mode_changes[0].relative, "run.sh");
  EXPECT_EQ(comparison.mode_changes[0].size, 4u);
  EXPECT_EQ(comparison.mode_changes[0].old_mode, 0644u);
  EXPECT_EQ(comparison.mode_changes[0].new_mode, 0755u);
  EXPECT_EQ(comparison.mode_changes[1].relative, "tool");
  EXPECT_EQ(comparison.mode_changes[1].size, 1u);
  EXPECT_EQ(comparison.mode_changes[1].old_mode, 0600u);
  EXPECT_EQ(comparison.mode_changes[1].new_mode, 0755u);
  ASSERT_EQ(comparison.changed.size(), 1u);
  EXPECT_EQ(comparison.changed[0].relative, "tool");
}

// Only a folder that is empty where it appears is an entry of its own; any
// other comes with what it holds. Every folder that disappears is one, and
// a folder of both trees none, empty or not.
TEST_F(ProductTreeTest, FindsEmptyFoldersThatAppearAndFoldersThatDisappear) {
  const char* folders[] = {"old/gone-empty", "old/stays-empty", "new/stays-empty",
                           "old/filled",     "new/made/deeper", "new/made-empty",
                           "old/deep/gone",  "old/emptied"};
  for (const char* folder : folders) std::filesystem::create_directories(dir_.PathOf(folder));
  dir_.Write("new/filled/f", "f");
  dir_.Write("old/emptied/f", "f");
  std::filesystem::create_directories(dir_.PathOf("new/emptied"));
  dir_.Write("new/new-folder/g", "g");

  TreeComparison comparison = Compare();
  EXPECT_TRUE(comparison.refusals.empty());
  EXPECT_EQ(comparison.created_folders, (Paths{"made-empty", "made/deeper"}));
  EXPECT_EQ(comparison.removed_folders, (Paths{"deep", "deep/gone", "gone-empty"}));
  EXPECT_EQ(comparison.added, (Paths{"filled/f", "new-folder/g"}));
  EXPECT_EQ(comparison.removed, Paths{"emptied/f"});
}

TEST_F(ProductTreeTest, RefusesSpecialFilesNamingThem) {
  dir_.Write("old/a", "1");
  dir_.Write("new/a", "2");
  mkfifo(dir_.PathOf("old/pipe").c_str(), 0644);
  TreeComparison comparison = Compare();
  ASSERT_EQ(comparison.refusals.size(), 1u);
  EXPECT_NE(comparison.refusals[0].find("old/pipe: is not a regular file"), std::string::npos)
      << comparison.refusals[0];
}

// A patcher takes files of that shape for what an interrupted run left.
TEST_F(ProductTreeTest, RefusesAFileNamedAsAPatchersOwn) {
  dir_.Write("old/data/.deltaup-12-abcdefgh.new", "x");
  dir_.Write("new/data/.deltaup-12-abcdefgh.new", "x");
  dir_.Write("new/data/.deltaup-12-abcdefg.new", "a name of another shape");
  TreeComparison comparison = Compare();
  ASSERT_EQ(comparison.refusals.size(), 2u);
  for (const std::string& refusal : comparison.refusals) {
    EXPECT_NE(refusal.find("data/.deltaup-12-abcdefgh.new: has the name of a patcher's own "
                           "temporary file"),
              std::string::npos)
        << refusal;
  }
}

TEST_F(ProductTreeTest, RefusesARootThatIsNoFolder) {
  dir_.Write("file", "x");
  EXPECT_EQ(ListProductTree(dir_.PathOf("file")).refusals.size(), 1u);
  EXPECT_EQ(ListProductTree(dir_.PathOf("missing")).refusals.size(), 1u);
}

}  // namespace
}  // namespace deltaup
