// Checks a patcher's records and other entries against an installed
// product folder without changing anything in it.
#ifndef DELTAUP_TOOLS_RECORD_VERIFIER_H_
#define DELTAUP_TOOLS_RECORD_VERIFIER_H_

#include <string>
#include <vector>

#include "engine/patch_record.h"
#include "platform/env.h"
#include "tools/patcher_inspection.h"

namespace deltaup {

// What stands between the record and a successful patch of the file it
// names below old_dir: the installed file (found as the patcher finds it,
// its size and CRC-32) and the delta (read back by the delta driver without
// a message, and agreeing with the header). None when consistent. The delta
// is staged at scratch_path, which is removed again.
std::vector<std::string> VerifyRecord(Env& env, const std::string& old_dir,
                                      const PatchRecord& record, const std::string& scratch_path);

// An entry of a complete release checked against the folder.
struct VerifiedEntry {
  std::string type;  // its resource's
  std::string resource;
  std::string path;
  std::vector<std::string> problems;  // none when it would apply
};

// Each entry of the inspection against old_dir, which must be the old
// release: a new file's or a created link's or folder's place empty (and a
// new file's delta sound, staged at scratch_path), a removed file's size and
// CRC-32, a changed or removed link's old target, a mode change's file (its
// size, CRC-32 and old mode), a removed folder a folder. Kinds in the order
// the inspection lists them.
std::vector<VerifiedEntry> VerifyReleaseEntries(Env& env, const std::string& old_dir,
                                                const PatcherInspection& inspection,
                                                const std::string& scratch_path);

}  // namespace deltaup

#endif  // DELTAUP_TOOLS_RECORD_VERIFIER_H_
