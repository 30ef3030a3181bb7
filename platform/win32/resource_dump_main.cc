// deltaup-resource-dump: prints every resource the patcher would read from
// its own executable, one line each: type, name, size and the bytes in hex.
// Tests run it as the template of a made patcher, under Wine.
#include <windows.h>

#include <cstdio>

#include "platform/win32/module_resources.h"

int main() {
  const deltaup::ModuleResources read = deltaup::ReadModuleResources();
  for (const deltaup::ModuleResource& resource : read.resources) {
    std::printf("%s %s %zu ", resource.type.c_str(), resource.name.c_str(), resource.size);
    for (size_t i = 0; i < resource.size; ++i) std::printf("%02x", resource.data[i]);
    std::printf("\n");
  }
  // The icon group must be one the system makes an icon of.
  HANDLE icon = LoadImageA(GetModuleHandleA(nullptr), "ICON", IMAGE_ICON, 0, 0, LR_DEFAULTSIZE);
  std::printf("icon group ICON %s\n", icon != nullptr ? "loads" : "does not load");
  if (!read.error.empty()) {
    std::fprintf(stderr, "deltaup-resource-dump: %s\n", read.error.c_str());
    return 1;
  }
  return 0;
}
