// The Win32 front end of the main dialog: dialog 103 from the executable's
// resources (main_dialog.rc), its progress bars and buttons, message boxes
// and the shell's folder browser.
#ifndef DELTAUP_PLATFORM_WIN32_WIN32_DIALOG_HOST_H_
#define DELTAUP_PLATFORM_WIN32_WIN32_DIALOG_HOST_H_

#include <memory>

#include "platform/dialog_host.h"

namespace deltaup {

// The calling thread becomes the dialog's (user-interface) thread: RunModal,
// EndDialog and the host's destruction belong to it. RunModal runs once per
// host. The Dialog's calls may come from any thread.
std::unique_ptr<DialogHost> OpenWin32DialogHost();

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_WIN32_WIN32_DIALOG_HOST_H_
