/*
 * Carries the GTK module's bytes inside the program and, when asked, loads them and calls their
 * entry function to get a dialog host.
 */
#include "platform/gtk/embedded_gtk_dialog_host.h"

#include <cstdint>

#include "platform/module_loader.h"

// The module's bytes, as the build made them (DELTAUP_GTK_MODULE_FILE).
extern "C" {
__attribute__((visibility("hidden"))) extern const uint8_t deltaup_gtk_module_start[];
__attribute__((visibility("hidden"))) extern const uint8_t deltaup_gtk_module_end[];
}
// The two labels enclose the file's bytes, and .previous returns to the section in use before, so
// that later output does not land in this one.
asm(".section .rodata.deltaup_gtk_module,\"a\"\n"
    ".balign 64\n"
    ".hidden deltaup_gtk_module_start\n"
    ".globl deltaup_gtk_module_start\n"
    "deltaup_gtk_module_start:\n"
    ".incbin \"" DELTAUP_GTK_MODULE_FILE "\"\n"
    ".hidden deltaup_gtk_module_end\n"
    ".globl deltaup_gtk_module_end\n"
    "deltaup_gtk_module_end:\n"
    ".previous\n");

namespace deltaup {

std::unique_ptr<DialogHost> OpenEmbeddedGtkDialogHost(int* argc, char*** argv,
                                                      std::string* error) {
  // Cleared first, so that a null result with an empty error can mean that the module loaded but
  // its entry function returned no host.
  error->clear();
  using OpenHost = DialogHost* (*)(int*, char***);
  const size_t size = static_cast<size_t>(deltaup_gtk_module_end - deltaup_gtk_module_start);
  void* entry = LoadEmbeddedModule(deltaup_gtk_module_start, size, "deltaup-gtk",
                                   "deltaup_open_gtk_dialog_host", error);
  if (entry == nullptr) return nullptr;
  return std::unique_ptr<DialogHost>(reinterpret_cast<OpenHost>(entry)(argc, argv));
}

}  // namespace deltaup
