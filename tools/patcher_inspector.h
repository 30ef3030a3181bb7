// deltaup inspect: what a patcher carries and, given an installed product,
// whether every record would apply to it.
#ifndef DELTAUP_TOOLS_PATCHER_INSPECTOR_H_
#define DELTAUP_TOOLS_PATCHER_INSPECTOR_H_

#include <iosfwd>
#include <optional>
#include <string>

#include "platform/env.h"

namespace deltaup {

struct InspectRequest {
  std::string path;     // the patcher
  std::string old_dir;  // "" for no verification
  bool json = false;    // one JSON summary instead of the text lines
  std::string command = "deltaup inspect";  // names the tool in messages
};

// Prints the inspection of the patcher at request.path on out and, when
// old_dir is not empty, one line per record checked against it and a
// summary. Returns 0 when everything is consistent, 1 otherwise.
int InspectPatcherFile(Env& env, const InspectRequest& request, std::ostream& out,
                       std::ostream& err);

}  // namespace deltaup

#endif  // DELTAUP_TOOLS_PATCHER_INSPECTOR_H_
