#include "tools/product_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST_F(ProductTreeTest, RefusesLinksAndSpecialFilesNamingThem) {
  dir_.Write("old/a", "1");
  dir_.Write("new/a", "2");
  symlink("a", dir_.PathOf("new/link").c_str());
  symlink("/", dir_.PathOf("old/folder-link").c_str());
  mkfifo(dir_.PathOf("old/pipe").c_str(), 0644);

  TreeComparison comparison = Compare();
  ASSERT_EQ(comparison.refusals.size(), 3u);
  std::string all;
  for (const std::string& refusal : comparison.refusals) all += refusal + "\n";
  EXPECT_NE(all.find("old/folder-link: is a symbolic link"), std::string::npos) << all;
  EXPECT_NE(all.find("old/pipe: is not a regular file"), std::string::npos) << all;
  EXPECT_NE(all.find("new/link: is a symbolic link"), std::string::npos) << all;
  EXPECT_EQ(comparison.changed.size(), 1u);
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
