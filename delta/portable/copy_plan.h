// The old file's pages a control's copies will map, gathered while its
// instructions are read: for each 64 KiB page, the map calls that begin a
// run of calls of it, in order. SourcePages keeps the pages used again
// soonest by it, so that a delta whose copies jump about the file reads
// each byte once when what it goes back to fits the cache.
#ifndef DELTAUP_DELTA_PORTABLE_COPY_PLAN_H_
#define DELTAUP_DELTA_PORTABLE_COPY_PLAN_H_

#include <cstdint>
#include <vector>

#include "delta/portable/control.h"

namespace deltaup {

// Small enough that a short copy holds little that no copy needs.
const unsigned kPlannedPageShift = 16;
const uint32_t kPlannedPageBytes = 1u << kPlannedPageShift;

// The source the apply copies the old file's bytes from: 0 for [from], 1
// for [data, from], -1 for none or a list the apply refuses.
int FromSourceIndex(const std::vector<ControlSource>& sources);

class CopyPlan {
 public:
  // Plans the copies of the control's from source (FromSourceIndex), whose
  // length the control states; with none there is nothing to plan.
  void Begin(const std::vector<ControlSource>& sources);
  uint32_t length() const { return length_; }

  // The next instruction of the control, in order.
  void Add(const ControlInstruction& instruction) {
    if (!active_ || instruction.index != index_) return;
    const uint64_t offset = sequential_ ? running_ : instruction.offset;
    running_ += instruction.length;
    if (instruction.length == 0) return;
    // The pages the copy maps; one past the file is mapped by no one (the
    // copy fails there), so the plan stops with the file.
    const uint64_t last = (offset + instruction.length - 1) >> kPlannedPageShift;
    for (uint64_t pgno = offset >> kPlannedPageShift; pgno <= last; ++pgno) {
      if (pgno >= runs_.size() || call_ >= kMostCalls) {
        Stop();
        return;
      }
      if (pgno != last_pgno_) runs_[pgno].push_back(uint32_t(call_));
      last_pgno_ = pgno;
      ++call_;
    }
  }
  // Each page's runs, page by page (taken by the cache).
  std::vector<std::vector<uint32_t>>& runs() { return runs_; }

 private:
  // Map calls beyond this many are left to the least recently used order.
  static const uint64_t kMostCalls = UINT32_MAX;
  // Keeps what was planned: the copies after are not.
  void Stop() { active_ = false; }

  bool active_ = false;
  uint32_t index_ = 0;
  bool sequential_ = false;
  uint32_t length_ = 0;
  uint64_t running_ = 0;
  uint64_t call_ = 0;
  uint64_t last_pgno_ = UINT64_MAX;
  std::vector<std::vector<uint32_t>> runs_;
};

}  // namespace deltaup

#endif  // DELTAUP_DELTA_PORTABLE_COPY_PLAN_H_
