// What the dialog's progress sink shows on the per-file bar.
#ifndef DELTAUP_SHELL_DIALOG_PROGRESS_H_
#define DELTAUP_SHELL_DIALOG_PROGRESS_H_

#include <cstdint>

#include "engine/progress.h"
#include "platform/dialog.h"
#include "platform/env.h"

namespace deltaup {

// The per-file bar's position, 0 to 100, for done of total bytes. The
// division comes first (100.0 / total, then times done, truncated), so a
// finished operation may show 99: 97 of 97 does. 0 when total is 0.
int ProgressPercent(uint32_t done, uint32_t total);

// The run's sink: every report moves the per-file bar and counts towards
// the run's YieldTick. It drops none; the dialog keeps such frequent calls
// cheap.
class DialogProgress : public ProgressSink {
 public:
  DialogProgress(Dialog& dialog, YieldCounter& yields) : dialog_(dialog), yields_(yields) {}
  void Progress(uint32_t done, uint32_t total) override;

 private:
  Dialog& dialog_;
  YieldCounter& yields_;
};

}  // namespace deltaup

#endif  // DELTAUP_SHELL_DIALOG_PROGRESS_H_
