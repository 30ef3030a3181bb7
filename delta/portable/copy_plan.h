// The old file's pages a control's copies will map, gathered while its
// instructions are read: the map calls that begin a run of calls of one
// 64 KiB page, in order. SourcePages keeps the pages used again soonest by
// it, so that a delta whose copies jump about the file reads each byte
// once when what it goes back to fits the cache.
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

// A map call that maps another page than the call before it.
struct RunStart {
  uint32_t pgno;
  uint32_t call;
};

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
      if (pgno >= pages_ || call_ >= kMostCalls) {
        Stop();
        return;
      }
      if (pgno != last_pgno_) starts_.push_back({uint32_t(pgno), uint32_t(call_)});
      last_pgno_ = pgno;
      ++call_;
    }
  }
  // The runs planned and not taken yet, in order (taken by the cache, or
  // handed on while the plan grows).
  std::vector<RunStart>& starts() { return starts_; }

 private:
  // Map calls beyond this many are left to the least recently used order.
  static const uint64_t kMostCalls = UINT32_MAX;
  // Keeps what was planned: the copies after are not.
  void Stop() { active_ = false; }

  bool active_ = false;
  uint32_t index_ = 0;
  bool sequential_ = false;
  uint32_t length_ = 0;
  uint64_t pages_ = 0;
  uint64_t running_ = 0;
  uint64_t call_ = 0;
  uint64_t last_pgno_ = UINT64_MAX;
  std::vector<RunStart> starts_;
};

// Where a cache takes a plan's runs from, while the plan may still grow.
class PlanFeed {
 public:
  virtual ~PlanFeed() = default;
  // Appends the runs planned since the last call, in order; true once the
  // plan is whole (no more will come).
  virtual bool More(std::vector<RunStart>* starts) = 0;
};

// A plan made whole before the copies.
class WholePlan final : public PlanFeed {
 public:
  explicit WholePlan(CopyPlan& plan) : plan_(plan) {}
  bool More(std::vector<RunStart>* starts) override {
    std::vector<RunStart>& planned = plan_.starts();
    if (starts->empty()) starts->swap(planned);
    else starts->insert(starts->end(), planned.begin(), planned.end());
    std::vector<RunStart>().swap(planned);
    return true;
  }

 private:
  CopyPlan& plan_;
};

}  // namespace deltaup

#endif  // DELTAUP_DELTA_PORTABLE_COPY_PLAN_H_
