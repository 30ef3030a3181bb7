// What the dialog's progress sink shows on the per-file bar.
#ifndef DELTAUP_SHELL_DIALOG_PROGRESS_H_
#define DELTAUP_SHELL_DIALOG_PROGRESS_H_

#include <cstdint>

namespace deltaup {

// The per-file bar's position, 0 to 100, for done of total bytes. The
// division comes first (100.0 / total, then times done, truncated), so a
// finished operation may show 99: 97 of 97 does. 0 when total is 0.
int ProgressPercent(uint32_t done, uint32_t total);

}  // namespace deltaup

#endif  // DELTAUP_SHELL_DIALOG_PROGRESS_H_
