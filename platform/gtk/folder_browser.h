// The install-folder browser: a folder chooser whose OK button is sensitive
// only while the highlighted or typed folder holds the base file. Shown
// without waiting; chosen runs once with the folder's path bytes, or with
// nothing when the user cancels or the chooser goes with its owner.
#ifndef DELTAUP_PLATFORM_GTK_FOLDER_BROWSER_H_
#define DELTAUP_PLATFORM_GTK_FOLDER_BROWSER_H_

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace deltaup {

using FolderChosen = std::function<void(std::optional<std::string> folder)>;

// The chooser is modal over owner (not null) and centred on it, and opens
// at the current folder; it is named "deltaup-folder-browser", its OK
// button "deltaup-folder-ok". The title is UTF-8; a folder is acceptable as
// IsAcceptableInstallFolder decides. While a folder that is not acceptable
// is chosen, refusal (UTF-8) is shown under the chooser, in a label named
// "deltaup-folder-reason".
void OpenFolderBrowser(GtkWindow* owner, const std::string& title,
                       std::u16string_view base_file, const std::string& refusal,
                       FolderChosen chosen);

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_GTK_FOLDER_BROWSER_H_
