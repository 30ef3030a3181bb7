/*
 * Passes inflated steps from a worker thread to one caller through a ring of slots, with the
 * counters under one mutex. The caller empties the ring first, even after a stop. Only then does
 * it join the thread and go on with the same inflater, which so has one user at a time.
 */
#include "delta/portable/steps_ahead.h"

#include <cstring>

namespace deltaup {

StepsAhead::StepsAhead(ByteSource& file, uint64_t start, uint64_t wanted, uint64_t end)
    : steps_(file, start, end, wanted), wanted_(wanted) {
  for (Slot& slot : slots_) slot.bytes.resize(kInflateStepBytes);
  thread_ = std::thread(&StepsAhead::Inflate, this);
}

StepsAhead::~StepsAhead() { Stop(); }

void StepsAhead::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// Ends after the step that reaches the wanted bytes, after an empty one, or
// after the first of a member inflated whole.
void StepsAhead::Inflate() {
  uint64_t inflated = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  while (inflated < wanted_) {
    changed_.wait(lock, [this] { return made_ - taken_ < kSlots || stopping_; });
    if (stopping_) break;
    Slot& slot = slots_[made_ % kSlots];
    lock.unlock();
    // Filled without the lock: the reader leaves this slot alone until made_ rises.
    slot.made = steps_.Next(slot.bytes.data());
    lock.lock();
    made_ += 1;
    changed_.notify_all();
    if (slot.made == 0 || steps_.inflated_whole()) break;
    inflated += slot.made;
  }
  done_ = true;
  changed_.notify_all();
}

size_t StepsAhead::Next(uint8_t* step) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return taken_ < made_ || done_; });
  if (taken_ == made_) {
    lock.unlock();
    Stop();
    return steps_.Next(step);
  }
  const Slot& slot = slots_[taken_ % kSlots];
  lock.unlock();
  // taken_ rises only after this copy, so with 16 steps waiting the thread cannot refill the slot
  // meanwhile.
  std::memcpy(step, slot.bytes.data(), slot.made);
  const size_t made = slot.made;
  lock.lock();
  taken_ += 1;
  changed_.notify_all();
  return made;
}

}  // namespace deltaup
