// Checks a patcher's records against an installed product folder without
// changing anything in it.
#ifndef DELTAUP_TOOLS_RECORD_VERIFIER_H_
#define DELTAUP_TOOLS_RECORD_VERIFIER_H_

#include <string>
#include <vector>

#include "engine/patch_record.h"
#include "platform/env.h"

namespace deltaup {

// What stands between the record and a successful patch of the file it
// names below old_dir: the installed file (found as the patcher finds it,
// its size and CRC-32) and the delta (read back by the delta driver without
// a message, and agreeing with the header). None when consistent. The delta
// is staged at scratch_path, which is removed again.
std::vector<std::string> VerifyRecord(Env& env, const std::string& old_dir,
                                      const PatchRecord& record, const std::string& scratch_path);

}  // namespace deltaup

#endif  // DELTAUP_TOOLS_RECORD_VERIFIER_H_
