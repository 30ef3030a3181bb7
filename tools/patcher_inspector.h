// deltaup inspect: what a patcher carries and, given an installed product,
// whether every record would apply to it.
#ifndef DELTAUP_TOOLS_PATCHER_INSPECTOR_H_
#define DELTAUP_TOOLS_PATCHER_INSPECTOR_H_

#include <iosfwd>
#include <string>

#include "platform/env.h"

namespace deltaup {

// Prints the inspection of the patcher at path on out and, when old_dir is
// not empty, one line per record checked against it and a summary. Returns
// 0 when everything is consistent, 1 otherwise.
int InspectPatcherFile(Env& env, const std::string& path, const std::string& old_dir,
                       std::ostream& out, std::ostream& err);

}  // namespace deltaup

#endif  // DELTAUP_TOOLS_PATCHER_INSPECTOR_H_
