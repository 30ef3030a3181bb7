// The files of an old and a new product folder, and how they differ.
#ifndef DELTAUP_TOOLS_PRODUCT_TREE_H_
#define DELTAUP_TOOLS_PRODUCT_TREE_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/env.h"

namespace deltaup {

// Every regular file below a folder by its relative path ("/" separated),
// with its size and permission bits; every symbolic link with its target
// (never followed); every folder, and which of them are empty. Special
// files, names of a patcher's own and unreadable folders cannot be carried
// by a patcher: each is a refusal naming it.
struct ProductTree {
  std::map<std::string, uint64_t> files;
  std::map<std::string, uint32_t> modes;  // of files, & 0777
  std::map<std::string, std::string> links;
  std::set<std::string> folders;
  std::set<std::string> empty_folders;
  std::vector<std::string> refusals;
};

ProductTree ListProductTree(const std::string& root);

// A file's permission bits; a plain file's (0644) when the tree lists none.
uint32_t ModeOf(const ProductTree& tree, const std::string& relative);

// A file present in both trees whose bytes differ.
struct ChangedFile {
  std::string relative;
  uint64_t old_size = 0;
  uint64_t new_size = 0;
};

// A file whose permission bits differ between the trees; size is the new
// file's (its bytes may have changed too: a record then updates them).
struct ModeChange {
  std::string relative;
  uint64_t size = 0;
  uint32_t old_mode = 0;
  uint32_t new_mode = 0;
};

// A symbolic link made (old_target empty), changed or removed (new_target
// empty).
struct LinkChange {
  std::string relative;
  std::string old_target;
  std::string new_target;
};

// The relative paths of each kind, ascending in plain byte order.
struct TreeComparison {
  std::vector<ChangedFile> changed;
  std::vector<std::string> added;    // only in the new tree
  std::vector<std::string> removed;  // only in the old tree
  std::vector<std::string> unchanged;  // mode changes among them
  std::vector<ModeChange> mode_changes;
  std::vector<LinkChange> links;  // only those that differ
  // Empty folders only in the new tree (a folder that holds anything comes
  // with what it holds), and every folder only in the old one (what it
  // holds goes first; a patcher cannot tell a folder its removals empty
  // from one the new release keeps empty).
  std::vector<std::string> created_folders;
  std::vector<std::string> removed_folders;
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
