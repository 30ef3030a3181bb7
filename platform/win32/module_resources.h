// The running executable's own resources, read through the system's
// resource calls: what the Linux patcher finds in its payload, the Windows
// patcher finds in its resource section (docs/payload-format.md).
#ifndef DELTAUP_PLATFORM_WIN32_MODULE_RESOURCES_H_
#define DELTAUP_PLATFORM_WIN32_MODULE_RESOURCES_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace deltaup {

// One resource; its bytes stay in the loaded image for the life of the
// process.
struct ModuleResource {
  std::string type;
  std::string name;
  const uint8_t* data = nullptr;
  size_t size = 0;
};

struct ModuleResources {
  // A deque, so that views of the texts stay valid as it grows.
  std::deque<ModuleResource> resources;
  std::string error;  // empty when every resource could be loaded
};

// Every resource of a string type under a string name, in the order the
// system enumerates them (types, then names, ascending), and the program
// icon as the type "ICON", name "ICON": the bytes of the first image of the
// icon group "ICON" (a PNG in a patcher deltaup made). Resources of other
// numbered types (dialogs, version information) are not listed. A resource
// that is found but cannot be loaded ends the reading with the system's
// reason in error.
ModuleResources ReadModuleResources();

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_WIN32_MODULE_RESOURCES_H_
