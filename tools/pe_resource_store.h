// A Windows patcher's resources as the patcher itself reads them
// (platform/win32/module_resources): every resource of a string type under a
// string name, and the first image of the icon group "ICON" as the resource
// ICON/ICON; for `deltaup inspect` of a patcher.exe.
#ifndef DELTAUP_TOOLS_PE_RESOURCE_STORE_H_
#define DELTAUP_TOOLS_PE_RESOURCE_STORE_H_

#include <deque>
#include <optional>
#include <string>

#include "shell/resource_store.h"

namespace deltaup {

// The store's bytes lie in image, its types and names in texts; both must
// outlive it. Nothing, with the reason in error, when the image's headers
// or resource tree do not read.
std::optional<ResourceStore> ReadPeResourceStore(ByteSpan image, std::deque<std::string>* texts,
                                                 std::string* error);

}  // namespace deltaup

#endif  // DELTAUP_TOOLS_PE_RESOURCE_STORE_H_
