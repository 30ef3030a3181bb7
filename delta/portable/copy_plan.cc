/*
 * Picks the old file among a control's sources and readies the plan for Add.
 */
#include "delta/portable/copy_plan.h"

namespace deltaup {

int FromSourceIndex(const std::vector<ControlSource>& sources) {
  if (sources.size() == 1 && !sources[0].isdata) return 0;
  if (sources.size() == 2 && sources[0].isdata) return 1;
  return -1;
}

void CopyPlan::Begin(const std::vector<ControlSource>& sources) {
  const int index = FromSourceIndex(sources);
  // A fresh plan stays inactive, so Add skips every instruction.
  if (index < 0) return;
  active_ = true;
  index_ = uint32_t(index);
  sequential_ = sources[index].sequential;
  length_ = sources[index].length;
  // 100000 bytes give 2: Add accepts pages 0 and 1.
  pages_ = length_ / kPlannedPageBytes + 1;
}

}  // namespace deltaup
