/*
 * Makes a uniquely named folder with mkdtemp and works below it by relative paths, which PathOf
 * joins to path_. The destructor and RemoveAll share RemoveTree, which first opens up folders a
 * test has locked. Errors of the file system are mostly swallowed: they show as an empty path_, an
 * empty string or a missing entry.
 */
#include "platform/temp_folder.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>


namespace deltaup {

namespace fs = std::filesystem;

namespace {

// Read-only folders would stop the removal of what they hold.
void RemoveTree(const std::string& root) {
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(root, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // A folder is changed when the iterator reaches it, before the next increment enters it. Links
    // are left out because setting permissions follows them and would change a target that may lie
    // outside the tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all,
                      fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(root, ignored);
}

}  // namespace

TempFolder::TempFolder() {
  const char* tmp = getenv("TMPDIR");
  // An unset and an empty TMPDIR both fall back to /tmp.
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/deltaup-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // On failure path_ stays empty, and the destructor then removes nothing.
  if (mkdtemp(name.data()) != nullptr) path_ = name.data();
}

TempFolder::~TempFolder() {
  if (!path_.empty()) RemoveTree(path_);
}

void TempFolder::RemoveAll(const std::string& relative) const {
  RemoveTree(relative.empty() ? path_ : PathOf(relative));
}

std::string TempFolder::PathOf(const std::string& relative) const {
  return path_ + "/" + relative;
}

void TempFolder::Write(const std::string& relative,
                       const std::string& bytes) const {
  fs::path file = PathOf(relative);
  std::error_code ignored;
  fs::create_directories(file.parent_path(), ignored);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempFolder::Read(const std::string& relative) const {
  std::ifstream in(PathOf(relative), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

std::map<std::string, std::string> TempFolder::Contents() const {
  std::map<std::string, std::string> contents;
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    std::string relative = fs::relative(it->path(), path_, ignored).string();
    // Asked first, because is_regular_file follows a link and would report its target's kind.
    if (it->is_symlink(ignored)) {
      contents[relative] = "-> " + fs::read_symlink(it->path(), ignored).string();
    } else if (it->is_regular_file(ignored)) {
      contents[relative] = Read(relative);
    }
  }
  return contents;
}

int TempFolder::Mode(const std::string& relative) const {
  struct stat st;
  // Follows links, so a link gives its target's mode; -1 means the file cannot be examined.
  if (stat(PathOf(relative).c_str(), &st) != 0) return -1;
  // Drops the file type: 0100644 becomes 0644.
  return static_cast<int>(st.st_mode & 07777);
}

void TempFolder::SetMode(const std::string& relative, int mode) const {
  chmod(PathOf(relative).c_str(), static_cast<mode_t>(mode));
}

}  // namespace deltaup
