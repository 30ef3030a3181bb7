// TempFolder of the Windows edition: below the user's temporary folder, with
// "/" between the components of its paths, as the program writes them.
#include "platform/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/wide_text_windows.h"
#include "platform/windows_headers.h"

namespace deltaup {

namespace fs = std::filesystem;

namespace {

// Goes through UTF-16, since a path made from a narrow string would be read in the system's code
// page.
fs::path NativePath(const std::string& utf8) { return fs::path(ToWide(utf8)); }

// Replacing byte by byte is sound in UTF-8: the bytes of a longer character are all 0x80 or above,
// so none equals a backslash.
std::string ForwardSlashes(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

// Read-only files would stop the removal.
void RemoveTree(const fs::path& root) {
  std::error_code ignored;
  // The root may itself be a read-only file. The iterator then fails to open it and the loop is
  // skipped, so its attribute has to be cleared here.
  SetFileAttributesW(root.c_str(), FILE_ATTRIBUTE_NORMAL);
  for (auto it = fs::recursive_directory_iterator(root, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  fs::remove_all(root, ignored);
}

}  // namespace

TempFolder::TempFolder() {
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  // GetTempPathW gives the length without the final null, 0 on failure, or the size needed when
  // the buffer is too small. Returning early leaves path_ empty, which the destructor takes as
  // nothing to remove.
  if (n == 0 || n > MAX_PATH) return;
  std::random_device random;
  // CreateDirectoryW fails on a name that exists, so a success means the folder is new. Another
  // random number is tried up to 100 times; after that path_ stays empty.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The temporary path already ends in a backslash, so the name follows directly.
    const std::wstring name = std::wstring(temp) + L"deltaup-" + std::to_wstring(random());
    if (CreateDirectoryW(name.c_str(), nullptr)) {
      path_ = ForwardSlashes(FromWide(name));
      return;
    }
  }
}

TempFolder::~TempFolder() {
  if (!path_.empty()) RemoveTree(NativePath(path_));
}

void TempFolder::RemoveAll(const std::string& relative) const {
  RemoveTree(NativePath(relative.empty() ? path_ : PathOf(relative)));
}

std::string TempFolder::PathOf(const std::string& relative) const {
  return path_ + "/" + relative;
}

void TempFolder::Write(const std::string& relative, const std::string& bytes) const {
  const fs::path file = NativePath(PathOf(relative));
  std::error_code ignored;
  fs::create_directories(file.parent_path(), ignored);
  // A read-only file cannot be opened for writing, so the attribute goes first; on a new file the
  // call fails without effect.
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempFolder::Read(const std::string& relative) const {
  std::ifstream in(NativePath(PathOf(relative)), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::map<std::string, std::string> TempFolder::Contents() const {
  std::map<std::string, std::string> contents;
  std::error_code ignored;
  const fs::path root = NativePath(path_);
  for (auto it = fs::recursive_directory_iterator(root, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (!it->is_regular_file(ignored)) continue;
    // Keys use "/" whatever the system returns: Data\Sub\locked.bin becomes Data/Sub/locked.bin,
    // so a test can expect the same names on both systems.
    const std::string relative =
        ForwardSlashes(FromWide(fs::relative(it->path(), root, ignored).wstring()));
    contents[relative] = Read(relative);
  }
  return contents;
}

// The read-only attribute as a missing owner-write bit.
int TempFolder::Mode(const std::string& relative) const {
  const DWORD attributes = GetFileAttributesW(ToWide(PathOf(relative)).c_str());
  // A missing file gives -1, as on Linux.
  if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
  return (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
}

void TempFolder::SetMode(const std::string& relative, int mode) const {
  const std::wstring name = ToWide(PathOf(relative));
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // Of the whole mode, just the owner-write bit counts: 0444 lacks it and sets the attribute, 0644
  // has it and clears it. The other attributes are kept.
  DWORD changed = (mode & 0200) ? attributes & ~FILE_ATTRIBUTE_READONLY
                                : attributes | FILE_ATTRIBUTE_READONLY;
  // Clearing the one attribute a file had leaves 0; FILE_ATTRIBUTE_NORMAL is the value that says
  // "no attributes".
  SetFileAttributesW(name.c_str(), changed == 0 ? FILE_ATTRIBUTE_NORMAL : changed);
}

}  // namespace deltaup
