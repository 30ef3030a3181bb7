// The entries of a complete release that need no delta: removed files,
// symbolic links, mode changes, empty folders and the mode of the update,
// each encoded and read back as the patcher will read it.
#ifndef DELTAUP_TOOLS_RELEASE_ENTRY_PLAN_H_
#define DELTAUP_TOOLS_RELEASE_ENTRY_PLAN_H_

#include <string>
#include <vector>

#include "engine/release_entries.h"
#include "platform/env.h"
#include "shell/payload_writer.h"
#include "tools/make_plan.h"
#include "tools/named_entry.h"
#include "tools/product_tree.h"

namespace deltaup {

struct ReleaseEntries {
  // Each kind in ascending resource names.
  std::vector<Named<RemovedFileEntry>> removed;
  std::vector<Named<LinkEntry>> links;
  std::vector<Named<ModeEntry>> modes;
  std::vector<Named<FolderEntry>> folders;
  UpdateMode update_mode = UpdateMode::kAllOrNothing;
  std::vector<std::string> refusals;
};

// The entries the comparison calls for under the request's options; the
// CRC-32 of removed and mode-changed files read through env.
ReleaseEntries PlanReleaseEntries(Env& env, const MakeRequest& request,
                                  const ProductTree& old_tree, const TreeComparison& comparison);

// Their resources, the update mode's among them.
std::vector<PayloadResource> ReleaseEntryResources(const ReleaseEntries& entries);

}  // namespace deltaup

#endif  // DELTAUP_TOOLS_RELEASE_ENTRY_PLAN_H_
