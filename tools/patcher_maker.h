// deltaup make: a patcher executable from an old and a new product folder.
#ifndef DELTAUP_TOOLS_PATCHER_MAKER_H_
#define DELTAUP_TOOLS_PATCHER_MAKER_H_

#include <iosfwd>
#include <string>

#include "platform/env.h"
#include "tools/make_plan.h"

namespace deltaup {

struct MakeOptions {
  MakeRequest request;
  std::string icon;     // a PNG file; "" for the built-in icon
  std::string patcher;  // "" for deltaup-patcher beside the running tool
  std::string output;
  size_t jobs = 1;  // deltas generated at once
};

// Lists the trees' differences and the progress on out, refusals and
// failures on err; a bar instead of progress lines when terminal. Writes
// options.output only when everything succeeded. Returns the exit status.
int MakePatcher(Env& env, const MakeOptions& options, std::ostream& out, std::ostream& err,
                bool terminal);

}  // namespace deltaup

#endif  // DELTAUP_TOOLS_PATCHER_MAKER_H_
