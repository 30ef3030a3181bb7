/*
 * Lists two folder trees and works out what turns the old one into the new. ListProductTree walks
 * a root and sorts its entries into files, modes, links and folders, keyed by relative path so
 * that two roots can be compared. CompareProductTrees then matches those listings and reads file
 * contents only where path and size agree. Problems do not stop the work: they are collected as
 * refusals, and the caller must look at these before relying on the rest.
 */
#include "tools/product_tree.h"

#include <algorithm>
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

// Works on the path's text alone, so links are not resolved, and gives forward slashes on each
// platform.
std::string RelativeOf(const fs::directory_entry& entry, const fs::path& root) {
  return entry.path().lexically_relative(root).generic_string();
}

// One entry of the walk: a file to list, a folder to enter, or a refusal.
void ListEntry(const fs::directory_entry& entry, const fs::path& root, ProductTree* tree) {
  std::error_code error;
  // Asks about the entry itself and not what a link points to; otherwise a link to a file would be
  // listed as a file.
  fs::file_status status = entry.symlink_status(error);
  if (error) {
    tree->refusals.push_back(Refusal(entry.path(), error.message()));
  } else if (IsRunFileName(entry.path().filename().string())) {
    tree->refusals.push_back(Refusal(
        entry.path(),
        "has the name of a patcher's own temporary file; a patcher would remove it"));
  } else if (fs::is_symlink(status)) {
    fs::path target = fs::read_symlink(entry.path(), error);
    if (error) {
      tree->refusals.push_back(Refusal(entry.path(), error.message()));
    } else {
      // The target is kept as written, relative or not, and need not exist.
      tree->links[RelativeOf(entry, root)] = target.string();
    }
  } else if (fs::is_regular_file(status)) {
    uint64_t size = entry.file_size(error);
    if (error) {
      tree->refusals.push_back(Refusal(entry.path(), error.message()));
    } else {
      tree->files[RelativeOf(entry, root)] = size;
      // Keeps the nine read, write and execute bits and drops setuid, setgid and sticky: 04755 is
      // listed as 0755.
      tree->modes[RelativeOf(entry, root)] =
          static_cast<uint32_t>(status.permissions() & fs::perms::mask) & 0777;
    }
  } else if (fs::is_directory(status)) {
    tree->folders.insert(RelativeOf(entry, root));
    // Empty folders are noted separately because no file path implies them. One that cannot be
    // read does not count as empty.
    if (fs::is_empty(entry.path(), error) && !error)
      tree->empty_folders.insert(RelativeOf(entry, root));
  } else {
    tree->refusals.push_back(
        Refusal(entry.path(), "is not a regular file; a patcher can only update regular files"));
  }
}

// Joins both lists by path, with an empty target for the side that has no link. A link from a to x
// that now leads to y gives {a, x, y}; one that is gone gives {a, x, ""}. Equal targets are
// dropped, and the result is in path order.
std::vector<LinkChange> CompareLinks(const std::map<std::string, std::string>& old_links,
                                     const std::map<std::string, std::string>& new_links) {
  std::map<std::string, LinkChange> changes;
  for (const auto& [relative, target] : old_links) changes[relative] = {relative, target, ""};
  for (const auto& [relative, target] : new_links) {
    // Creates a blank entry when the old tree has no such link, which is why the path is set again
    // below.
    LinkChange& change = changes[relative];
    change.relative = relative;
    change.new_target = target;
  }
  std::vector<LinkChange> differing;
  for (auto& [relative, change] : changes)
    if (change.old_target != change.new_target) differing.push_back(std::move(change));
  return differing;
}

// An empty folder of the new tree where the old one has no folder.
std::vector<std::string> EmptyFoldersOnlyIn(const ProductTree& tree, const ProductTree& other) {
  std::vector<std::string> only;
  // Checked against all folders of the other tree and not just its empty ones, so a folder that
  // merely lost its contents is not listed. For a new a/b with b empty, only a/b appears, as a is
  // not empty.
  for (const std::string& folder : tree.empty_folders)
    if (other.folders.count(folder) == 0) only.push_back(folder);
  return only;
}

// Every folder of one tree that the other lacks.
std::vector<std::string> FoldersOnlyIn(const ProductTree& tree, const ProductTree& other) {
  std::vector<std::string> only;
  for (const std::string& folder : tree.folders)
    if (other.folders.count(folder) == 0) only.push_back(folder);
  return only;
}

}  // namespace

ProductTree ListProductTree(const std::string& root) {
  ProductTree tree;
  std::error_code error;
  // This check does follow links, so the root itself may be one. A path that cannot be examined
  // also ends up here.
  if (!fs::is_directory(root, error)) {
    tree.refusals.push_back(root + ": is not a folder");
    return tree;
  }
  // Links below the root are listed, never followed.
  fs::recursive_directory_iterator it(root, fs::directory_options::none, error);
  // Errors are tested first, so a root that cannot be opened skips the loop. A failure midway ends
  // the walk; what was listed until then stays in the tree, beside a refusal.
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    ListEntry(*it, root, &tree);
  }
  if (error) tree.refusals.push_back(root + ": cannot be read to its end: " + error.message());
  return tree;
}

// A path without a recorded mode counts as 0644, so a listing that lacks modes can still be
// compared.
uint32_t ModeOf(const ProductTree& tree, const std::string& relative) {
  auto mode = tree.modes.find(relative);
  return mode == tree.modes.end() ? 0644 : mode->second;
}

// The status tells only whether both files could be read. Files that differ give an ok status with
// *same false, so callers must check both.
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
    // Comparing block by block relies on ReadFull coming up short only at the end of a file;
    // otherwise equal files could seem to differ in length.
    status = ReadFull(*file_a, buffer_a.get(), kChunk, &got_a);
    if (status.ok()) status = ReadFull(*file_b, buffer_b.get(), kChunk, &got_b);
    if (!status.ok()) return status;
    if (got_a != got_b || memcmp(buffer_a.get(), buffer_b.get(), got_a) != 0) return Status();
    // Both files ended together. For 100000 equal bytes the passes read 65536, 34464 and then 0.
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
  // Puts each old file in one place: removed, unchanged, changed, or among the refusals if it
  // cannot be read.
  for (const auto& [relative, old_size] : old_tree.files) {
    auto in_new = new_tree.files.find(relative);
    if (in_new == new_tree.files.end()) {
      comparison.removed.push_back(relative);
      continue;
    }
    bool same = false;
    // Files of different sizes cannot be equal, so they count as changed without being opened.
    if (old_size == in_new->second) {
      Status status = FilesHaveSameBytes(env, old_root + "/" + relative,
                                         new_root + "/" + relative, &same);
      if (!status.ok()) {
        comparison.refusals.push_back(relative + ": cannot be read: " +
                                      env.ErrorText(status.system_code()));
        // Without this the file would be taken for changed, as same is still false.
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
  // Modes are compared for files present in both trees. An added file gets no entry here, so its
  // mode has to come from the new tree's listing.
  for (const std::string& relative : comparison.unchanged) {
    const uint32_t old_mode = ModeOf(old_tree, relative);
    const uint32_t new_mode = ModeOf(new_tree, relative);
    if (old_mode != new_mode)
      comparison.mode_changes.push_back(
          {relative, old_tree.files.at(relative), old_mode, new_mode});
  }
  // A changed file keeps the installed file's mode through its record; its
  // new mode comes after, for the new bytes.
  for (const ChangedFile& file : comparison.changed) {
    const uint32_t old_mode = ModeOf(old_tree, file.relative);
    const uint32_t new_mode = ModeOf(new_tree, file.relative);
    if (old_mode != new_mode)
      comparison.mode_changes.push_back({file.relative, file.new_size, old_mode, new_mode});
  }
  // The two loops above append one after the other. A path is in just one of their lists, so no
  // two entries compare equal.
  std::sort(comparison.mode_changes.begin(), comparison.mode_changes.end(),
            [](const ModeChange& a, const ModeChange& b) { return a.relative < b.relative; });
  comparison.links = CompareLinks(old_tree.links, new_tree.links);
  // The two calls take the trees in opposite order. Creation lists empty folders alone, while
  // removal lists each folder that is gone, full or not, since its files are removed too.
  comparison.created_folders = EmptyFoldersOnlyIn(new_tree, old_tree);
  comparison.removed_folders = FoldersOnlyIn(old_tree, new_tree);
  return comparison;
}

}  // namespace deltaup
