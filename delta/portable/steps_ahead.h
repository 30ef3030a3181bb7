// A gzip segment inflated on a thread of its own a few steps ahead of its
// reader, so that inflating the patch data overlaps the copies. It gives
// the same steps as GzipSteps from the same start, and reads no further
// than the steps that hold the first `wanted` bytes (what the copies take):
// the file sees the reads a reader in step would make, whatever the timing.
// A member inflated whole (GzipSteps, given the segment's end) is handed out
// by the caller once the thread has inflated it.
#ifndef DELTAUP_DELTA_PORTABLE_STEPS_AHEAD_H_
#define DELTAUP_DELTA_PORTABLE_STEPS_AHEAD_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "delta/portable/gzip_steps.h"

namespace deltaup {

class StepsAhead {
 public:
  StepsAhead(ByteSource& file, uint64_t start, uint64_t wanted, uint64_t end = 0);
  // Stops the thread (after the step it is inflating).
  ~StepsAhead();
  StepsAhead(const StepsAhead&) = delete;
  StepsAhead& operator=(const StepsAhead&) = delete;

  // As GzipSteps::Next: the next step into step (kInflateStepBytes of
  // room); 0 once the member has ended, was damaged or was cut short.
  // Past the wanted bytes the steps are inflated here, in the caller.
  size_t Next(uint8_t* step);
  // Waits for the thread to end, so that the file may be read elsewhere.
  void Stop();

 private:
  static const size_t kSlots = 16;
  struct Slot {
    std::vector<uint8_t> bytes;
    size_t made = 0;
  };
  void Inflate();

  GzipSteps steps_;
  uint64_t wanted_;
  Slot slots_[kSlots];
  // Under mutex_: the steps inflated and taken so far, and whether the
  // thread has made its last one or is to stop.
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t made_ = 0;
  uint64_t taken_ = 0;
  bool done_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace deltaup

#endif  // DELTAUP_DELTA_PORTABLE_STEPS_AHEAD_H_
