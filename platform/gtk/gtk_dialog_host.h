// The GTK 3 front end of the main dialog.
#ifndef DELTAUP_PLATFORM_GTK_GTK_DIALOG_HOST_H_
#define DELTAUP_PLATFORM_GTK_GTK_DIALOG_HOST_H_

#include <memory>

#include "platform/dialog_host.h"

namespace deltaup {

// Initialises GTK with the program's arguments (it takes its own options out
// of them) and makes the dialog's window, hidden. Null when no display can
// be opened. The calling thread becomes the GTK thread: RunModal, EndDialog
// and the host's destruction belong to it. RunModal runs once per host.
std::unique_ptr<DialogHost> OpenGtkDialogHost(int* argc, char*** argv);

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_GTK_GTK_DIALOG_HOST_H_
