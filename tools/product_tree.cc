#include "tools/product_tree.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "engine/run_file_names.h"
#include "tools/file_reading.h"

namespace deltaup {

namespace fs = std::filesystem;

namespace {

std::string Refusal(const fs::path& path, const std::string& why) {
  return path.string() + ": " + why;
}

// One entry of the walk: a file to list, a folder to enter, or a refusal.
void ListEntry(const fs::directory_entry& entry, const fs::path& root, ProductTree* tree) {
  std::error_code error;
  fs::file_status status = entry.symlink_status(error);
  if (error) {
    tree->refusals.push_back(Refusal(entry.path(), error.message()));
  } else if (IsRunFileName(entry.path().filename().string())) {
    tree->refusals.push_back(Refusal(
        entry.path(),
        "has the name of a patcher's own temporary file; a patcher would remove it"));
  } else if (fs::is_symlink(status)) {
    tree->refusals.push_back(
        Refusal(entry.path(), "is a symbolic link; a patcher can only update regular files"));
  } else if (fs::is_regular_file(status)) {
    uint64_t size = entry.file_size(error);
    if (error) {
      tree->refusals.push_back(Refusal(entry.path(), error.message()));
    } else {
      tree->files[entry.path().lexically_relative(root).generic_string()] = size;
    }
  } else if (!fs::is_directory(status)) {
    tree->refusals.push_back(
        Refusal(entry.path(), "is not a regular file; a patcher can only update regular files"));
  }
}

}  // namespace

ProductTree ListProductTree(const std::string& root) {
  ProductTree tree;
  std::error_code error;
  if (!fs::is_directory(root, error)) {
    tree.refusals.push_back(root + ": is not a folder");
    return tree;
  }
  // Links below the root are not followed: each one is refused.
  fs::recursive_directory_iterator it(root, fs::directory_options::none, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    ListEntry(*it, root, &tree);
  }
  if (error) tree.refusals.push_back(root + ": cannot be read to its end: " + error.message());
  return tree;
}

Status FilesHaveSameBytes(Env& env, const std::string& a, const std::string& b, bool* same) {
  *same = false;
  std::unique_ptr<SequentialFile> file_a;
  std::unique_ptr<SequentialFile> file_b;
  Status status = env.NewSequentialFile(a, &file_a);
  if (status.ok()) status = env.NewSequentialFile(b, &file_b);
  if (!status.ok()) return status;
  constexpr size_t kChunk = 1 << 16;
  std::unique_ptr<uint8_t[]> buffer_a(new uint8_t[kChunk]);
  std::unique_ptr<uint8_t[]> buffer_b(new uint8_t[kChunk]);
  for (;;) {
    size_t got_a = 0;
    size_t got_b = 0;
    status = ReadFull(*file_a, buffer_a.get(), kChunk, &got_a);
    if (status.ok()) status = ReadFull(*file_b, buffer_b.get(), kChunk, &got_b);
    if (!status.ok()) return status;
    if (got_a != got_b || memcmp(buffer_a.get(), buffer_b.get(), got_a) != 0) return Status();
    if (got_a == 0) break;
  }
  *same = true;
  return Status();
}

TreeComparison CompareProductTrees(Env& env, const std::string& old_root,
                                   const ProductTree& old_tree,
                                   const std::string& new_root,
                                   const ProductTree& new_tree) {
  TreeComparison comparison;
  comparison.refusals = old_tree.refusals;
  comparison.refusals.insert(comparison.refusals.end(), new_tree.refusals.begin(),
                             new_tree.refusals.end());
  for (const auto& [relative, old_size] : old_tree.files) {
    auto in_new = new_tree.files.find(relative);
    if (in_new == new_tree.files.end()) {
      comparison.removed.push_back(relative);
      continue;
    }
    bool same = false;
    if (old_size == in_new->second) {
      Status status = FilesHaveSameBytes(env, old_root + "/" + relative,
                                         new_root + "/" + relative, &same);
      if (!status.ok()) {
        comparison.refusals.push_back(relative + ": cannot be read: " +
                                      env.ErrorText(status.system_code()));
        continue;
      }
    }
    if (same) {
      comparison.unchanged.push_back(relative);
    } else {
      comparison.changed.push_back({relative, old_size, in_new->second});
    }
  }
  for (const auto& entry : new_tree.files) {
    if (old_tree.files.count(entry.first) == 0) comparison.added.push_back(entry.first);
  }
  return comparison;
}

}  // namespace deltaup
