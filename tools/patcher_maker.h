// deltaup make: a patcher executable from an old and a new product folder.
#ifndef DELTAUP_TOOLS_PATCHER_MAKER_H_
#define DELTAUP_TOOLS_PATCHER_MAKER_H_

#include <iosfwd>
#include <string>

#include "delta/delta.h"
#include "platform/env.h"
#include "tools/make_plan.h"

namespace deltaup {

// How much make prints on standard output: nothing (errors only), the
// lists of added and removed files with counts of the rest, or every list.
enum class Verbosity { kQuiet, kNormal, kVerbose };

struct MakeOptions {
  MakeRequest request;
  std::string icon;     // a PNG file; "" for the built-in icon
  std::string patcher;  // "" for the installed or beside-the-tool patcher
  std::string output;
  size_t jobs = 1;  // deltas generated at once
  delta::DeltaGeneratorKind generator = delta::DeltaGeneratorKind::Own;
  bool force = false;    // an existing output may be replaced
  bool dry_run = false;  // everything is checked, no delta made, nothing written
  bool json = false;     // one JSON summary on out instead of the text lines
  Verbosity verbosity = Verbosity::kNormal;
  std::string command = "deltaup make";  // names the tool in messages
};

// Lists the trees' differences and the progress on out, refusals and
// failures on err; a bar instead of progress lines when terminal. Writes
// options.output only when everything succeeded and it is no dry run.
// Returns the exit status.
int MakePatcher(Env& env, const MakeOptions& options, std::ostream& out, std::ostream& err,
                bool terminal);

}  // namespace deltaup

#endif  // DELTAUP_TOOLS_PATCHER_MAKER_H_
