// Puts a new resource section into a PE32+ executable: the rest of the
// image is kept byte for byte, so that the result can be signed afterwards.
#ifndef DELTAUP_TOOLS_PE_RESOURCE_WRITER_H_
#define DELTAUP_TOOLS_PE_RESOURCE_WRITER_H_

#include <string>
#include <vector>

#include "tools/pe_resource_tree.h"

namespace deltaup {

struct PeWriteResult {
  std::vector<uint8_t> bytes;  // the whole new executable
  std::string error;           // empty on success
};

// The executable with exactly these resources. The section that held its
// resources is rebuilt in place when it is the image's last; otherwise a
// new last section takes the tree and the old one is renamed ".oldrsrc" and
// left unused. Bytes after the last section's data (a symbol table) follow
// the new section, the symbol table's offset with them. The checksum is
// recomputed. A signed image is refused: its signature would not match.
PeWriteResult ReplacePeResources(ByteSpan executable, const std::vector<PeResource>& resources);

// existing, with every (type, name) that changes holds replaced in all its
// languages by the changes' resources.
std::vector<PeResource> MergePeResources(std::vector<PeResource> existing,
                                         std::vector<PeResource> changes);

}  // namespace deltaup

#endif  // DELTAUP_TOOLS_PE_RESOURCE_WRITER_H_
