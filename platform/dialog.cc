#include "platform/dialog.h"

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

}  // namespace deltaup
