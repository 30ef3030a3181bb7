/*
 * Decides whether a folder may be chosen, by joining it with the base file's name and passing the
 * result to a file check. The rule exists for UTF-16 paths and for native bytes; IsReadableFile is
 * a check for the latter, working through Env.
 */
#include "platform/dialog.h"

#include <memory>

#include "platform/env.h"
#include "platform/text_encoding.h"

namespace deltaup {

std::u16string InstallFolderCandidate(std::u16string_view folder,
                                      std::u16string_view base_file) {
  std::u16string candidate(folder);
  candidate += u'/';
  candidate += base_file;
  return candidate;
}

bool IsAcceptableInstallFolder(std::u16string_view folder,
                               std::u16string_view base_file,
                               const ReadableFileCheck& is_readable_file) {
  return is_readable_file(InstallFolderCandidate(folder, base_file));
}

std::optional<std::string> InstallFolderCandidate(
    std::string_view folder, std::u16string_view base_file) {
  const std::optional<std::string> name = NarrowToBytes(base_file);
  if (!name) return std::nullopt;
  return std::string(folder) + "/" + *name;
}

bool IsAcceptableInstallFolder(std::string_view folder,
                               std::u16string_view base_file,
                               const NativeFileCheck& is_readable_file) {
  const std::optional<std::string> candidate =
      InstallFolderCandidate(folder, base_file);
  // A name that does not convert to bytes is refused before the check is called.
  return candidate && is_readable_file(*candidate);
}

bool IsReadableFile(Env& env, const std::string& path) {
  std::unique_ptr<SequentialFile> file;
  if (!env.NewSequentialFile(path, &file).ok()) return false;
  // A folder opens too; only reading from it fails.
  uint8_t byte;
  size_t got = 0;
  // Success is enough and got is not looked at, so an empty base file still counts.
  return file->Read(&byte, 1, &got).ok();
}

}  // namespace deltaup
