// The entries of a complete release in a run, and the all-or-nothing mode:
// every record and entry checked before anything changes, every new
// version staged beside its target, then all put in place.
#ifndef DELTAUP_SHELL_RELEASE_RUN_H_
#define DELTAUP_SHELL_RELEASE_RUN_H_

#include <string>

#include "engine/entry_applier.h"
#include "engine/patch_applier.h"
#include "shell/patch_run.h"

namespace deltaup {

// The bars and counts a run drives while it goes through its work.
struct RunSteps {
  const PatchRunContext& context;
  PatchApplier& records;
  EntryApplier& entries;
  const std::string& folder;  // the install folder, native bytes
  RunCounters* counters;
  ProgressSink& progress;  // the per-file bar
};

// Applies each entry in turn after the records, as a record is applied:
// checked, staged and put in place, or reported.
void ApplyEntriesOneByOne(const RunSteps& steps);

// Check, stage, commit. Records and entries are checked and staged on a
// pool of threads (shell/task_pool.h), the largest files first; what is
// reported, counted and changed is what a run one at a time gives. Every
// folder is swept of an interrupted run's files first, so that the check
// can stage the records and new files it finds to do while it checks the
// rest, when the disk has room for all of them. When any record or entry
// is not the old release's nor the new one's, or staging fails, nothing
// is changed: each is reported and a warning box says so. A stop request
// during the check or the staging ends the run with nothing changed; the
// commit is finished. True when the run got to its commit (the summary
// then follows).
bool RunAllOrNothing(const RunSteps& steps);

}  // namespace deltaup

#endif  // DELTAUP_SHELL_RELEASE_RUN_H_
