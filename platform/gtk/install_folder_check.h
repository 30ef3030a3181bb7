// The install-folder rule on the system's own path bytes, for the folder
// browser, which works with those rather than with UTF-16 texts.
#ifndef DELTAUP_PLATFORM_GTK_INSTALL_FOLDER_CHECK_H_
#define DELTAUP_PLATFORM_GTK_INSTALL_FOLDER_CHECK_H_

#include <string>

namespace deltaup {

// True when folder, "/" and base_file name a regular file that this process
// can open for reading. The candidate is built as InstallFolderCandidate
// builds it: a root gets a second separator.
bool HoldsReadableBaseFile(const std::string& folder,
                           const std::string& base_file);

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_GTK_INSTALL_FOLDER_CHECK_H_
