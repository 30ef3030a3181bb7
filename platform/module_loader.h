// Loads a shared module that the program carries as bytes, so that the
// libraries it needs are loaded only when it is used.
#ifndef DELTAUP_PLATFORM_MODULE_LOADER_H_
#define DELTAUP_PLATFORM_MODULE_LOADER_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace deltaup {

// Loads the module held in [bytes, bytes + size) and returns the address of
// its exported symbol `entry`, or null with the reason in *error. The module
// stays loaded until the process ends.
void* LoadEmbeddedModule(const uint8_t* bytes, size_t size, const char* name,
                         const char* entry, std::string* error);

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_MODULE_LOADER_H_
