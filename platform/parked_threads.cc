/*
 * Runs work on the caller and on threads kept waiting between calls. TryRun publishes the work
 * under the mutex with a new generation, runs index 0 itself and waits until Park's threads have
 * brought working_ to zero.
 */
#include "platform/parked_threads.h"

namespace deltaup {

ParkedThreads::~ParkedThreads() {
  {
    // Set under the mutex, so that no thread can miss the wake-up between its check and its wait.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool ParkedThreads::TryRun(int count, const std::function<void(int)>& work, int priority) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (busy_ || (!threads_.empty() && priority != priority_)) return false;
  priority_ = priority;
  busy_ = true;
  work_ = &work;
  count_ = count;
  working_ = count > 1 ? count - 1 : 0;
  generation_ += 1;
  // A thread started now takes this call's work at once.
  while (static_cast<int>(threads_.size()) < count - 1) {
    const int index = static_cast<int>(threads_.size()) + 1;
    // The previous generation counts as seen, so the new thread's first wait ends at once.
    threads_.emplace_back(&ParkedThreads::Park, this, index, generation_ - 1);
  }
  lock.unlock();
  wake_.notify_all();
  if (count > 0) work(0);
  lock.lock();
  done_.wait(lock, [this] { return working_ == 0; });
  work_ = nullptr;
  busy_ = false;
  return true;
}

// Thread index takes work(index) of every call of more than index threads.
void ParkedThreads::Park(int index, uint64_t seen) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return generation_ != seen || stopping_; });
    if (stopping_) return;
    seen = generation_;
    // Threads beyond count_ are not in working_ and must not lower it.
    if (index >= count_) continue;
    const std::function<void(int)>& work = *work_;
    lock.unlock();
    work(index);
    lock.lock();
    if (--working_ == 0) done_.notify_all();
  }
}

}  // namespace deltaup
