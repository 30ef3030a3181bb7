// A Windows patcher: the patcher's resources (the same types, names and
// bytes as in the payload a Linux patcher carries) put into the resource
// section of a PE32+ deltaup-patcher.exe (docs/payload-format.md).
#ifndef DELTAUP_TOOLS_PE_PATCHER_RESOURCES_H_
#define DELTAUP_TOOLS_PE_PATCHER_RESOURCES_H_

#include <iosfwd>
#include <string>
#include <vector>

#include "shell/payload_writer.h"
#include "tools/pe_resource_tree.h"

namespace deltaup {

// Icon images get the first free numbers from here on.
constexpr uint16_t kFirstIconNumber = 50;

// The executable's resources with the patcher's added: each (type, name)
// becomes a resource of that string type and name in language 1033, except
// the icon, a PNG, which becomes the icon group "ICON" with one image (the
// PNG itself), replacing a group of that name and its images. Types and
// names must be upper-case 7-bit text without a leading '#', as the
// system's lookup upper-cases what it is asked for. Returns "" or why the
// resources cannot be carried (out is then unchanged).
std::string AddPatcherResources(const std::vector<PeResource>& existing,
                                const std::vector<PayloadResource>& resources,
                                std::vector<PeResource>* out);

// The numbers of the icon images an icon group names, in its order.
std::vector<uint16_t> IconGroupImages(const std::vector<uint8_t>& group);

// True when the executable already has resources of the type "PATCH".
bool HasPatchResources(const std::vector<PeResource>& existing);

// Writes the patcher made from executable and resources to out. Returns ""
// or why nothing usable was written.
std::string WritePeExecutableWithResources(std::ostream& out, ByteSpan executable,
                                           const std::vector<PayloadResource>& resources);

}  // namespace deltaup

#endif  // DELTAUP_TOOLS_PE_PATCHER_RESOURCES_H_
