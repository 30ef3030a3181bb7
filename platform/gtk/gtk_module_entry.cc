// The entry of the GTK front end when it is built as a module that the
// patcher loads only when it shows its window.
#include "platform/gtk/gtk_dialog_host.h"

extern "C" __attribute__((visibility("default"))) deltaup::DialogHost*
deltaup_open_gtk_dialog_host(int* argc, char*** argv) {
  return deltaup::OpenGtkDialogHost(argc, argv).release();
}
