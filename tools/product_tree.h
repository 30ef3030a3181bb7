// The files of an old and a new product folder, and how they differ.
#ifndef DELTAUP_TOOLS_PRODUCT_TREE_H_
#define DELTAUP_TOOLS_PRODUCT_TREE_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/env.h"

namespace deltaup {

// Every regular file below a folder by its relative path ("/" separated),
// with its size. Symbolic links, special files and unreadable folders cannot
// be carried by a patcher: each is a refusal naming it.
struct ProductTree {
  std::map<std::string, uint64_t> files;
  std::vector<std::string> refusals;
};

ProductTree ListProductTree(const std::string& root);

// A file present in both trees whose bytes differ.
struct ChangedFile {
  std::string relative;
  uint64_t old_size = 0;
  uint64_t new_size = 0;
};

// The relative paths of each kind, ascending in plain byte order.
struct TreeComparison {
  std::vector<ChangedFile> changed;
  std::vector<std::string> added;    // only in the new tree
  std::vector<std::string> removed;  // only in the old tree
  std::vector<std::string> unchanged;
  std::vector<std::string> refusals;  // of either listing, or a failed read
};

// Files of equal size are compared byte for byte through env.
TreeComparison CompareProductTrees(Env& env, const std::string& old_root,
                                   const ProductTree& old_tree,
                                   const std::string& new_root,
                                   const ProductTree& new_tree);

// Sets *same to whether the two files hold the same bytes.
Status FilesHaveSameBytes(Env& env, const std::string& a, const std::string& b, bool* same);

}  // namespace deltaup

#endif  // DELTAUP_TOOLS_PRODUCT_TREE_H_
