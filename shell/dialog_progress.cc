#include "shell/dialog_progress.h"

namespace deltaup {

int ProgressPercent(uint32_t done, uint32_t total) {
  if (total == 0) return 0;
  // Byte counts are unsigned, so files of 2 GiB and more still count up
  // from 0; done never passes total in practice, but a file that grows
  // while it is read must not push the bar past its end.
  double percent = (100.0 / total) * done;
  return percent >= 100.0 ? 100 : static_cast<int>(percent);
}

void DialogProgress::Progress(uint32_t done, uint32_t total) {
  dialog_.SetBarPosition(ControlId::IDC_FILE_PROGRESS,
                         ProgressPercent(done, total));
  yields_.YieldTick();
}

}  // namespace deltaup
