// The GTK front end carried inside the program as a module: GTK and the
// libraries under it are loaded only when the window is to be shown, so a
// run on the console never pays for loading them.
#ifndef DELTAUP_PLATFORM_GTK_EMBEDDED_GTK_DIALOG_HOST_H_
#define DELTAUP_PLATFORM_GTK_EMBEDDED_GTK_DIALOG_HOST_H_

#include <memory>
#include <string>

#include "platform/dialog_host.h"

namespace deltaup {

// As OpenGtkDialogHost. Null when no display can be opened (*error empty)
// or when the module cannot be loaded (*error says why).
std::unique_ptr<DialogHost> OpenEmbeddedGtkDialogHost(int* argc, char*** argv,
                                                      std::string* error);

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_GTK_EMBEDDED_GTK_DIALOG_HOST_H_
