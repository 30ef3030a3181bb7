// One patch run: the install folder, then every record in catalogue order,
// then the summary.
#ifndef DELTAUP_SHELL_PATCH_RUN_H_
#define DELTAUP_SHELL_PATCH_RUN_H_

#include <cstdint>
#include <optional>

#include "engine/patch_result.h"
#include "platform/dialog.h"
#include "platform/env.h"
#include "shell/message_tables.h"
#include "shell/patch_catalogue.h"
#include "shell/report_error.h"
#include "shell/resource_reader.h"

namespace deltaup {

struct RunCounters {
  int32_t updated = 0;  // result 0
  int32_t skipped = 0;  // result 1
  int32_t failed = 0;   // results 2 to 5, and records that would not load
  // Entries of a complete release that changed the folder.
  int32_t created = 0;  // new files
  int32_t removed = 0;  // removed files
  int32_t linked = 0;   // links made, changed or removed
};

// The run's exit code when another run holds the install folder.
constexpr int kFolderBusy = -2;

struct RunOutcome {
  // 0 after a complete run, -1 when no folder was chosen, kFolderBusy.
  int exit_code = 0;
  RunCounters counters;
  // The signal that interrupted the run (it stopped after the record in
  // flight), 0 when none did.
  int stop_signal = 0;
};

// What a run reads and talks to; all of it outlives the run.
struct PatchRunContext {
  Env& env;
  Dialog& dialog;
  const PatchCatalogue& catalogue;
  ResourceReader& resources;
  ReportLog& log;  // its message table is the one in force
};

// Counts result and gives the index of its report message, if it has one:
// none for 0 and for values outside 0 to 5, which count nowhere.
std::optional<MessageIndex> CountResult(PatchResult result,
                                        RunCounters* counters);

// The run thread's work. The install folder is held locked for the run, so
// that one run at a time updates it, in this process or any other.
RunOutcome PatchRunThread(const PatchRunContext& context);

}  // namespace deltaup

#endif  // DELTAUP_SHELL_PATCH_RUN_H_
