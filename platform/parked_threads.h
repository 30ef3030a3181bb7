// Threads kept from one RunOnThreads call to the next, parked on a
// condition in between, so that the phases of a run (check, stage, commit)
// do not each start and end their own: on a virtual machine a thread's
// start costs tens of microseconds on the caller's thread, and its end a
// TLB shootdown on every processor the process runs on.
#ifndef DELTAUP_PLATFORM_PARKED_THREADS_H_
#define DELTAUP_PLATFORM_PARKED_THREADS_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace deltaup {

class ParkedThreads {
 public:
  ParkedThreads() = default;
  // Wakes every parked thread and waits for it to end.
  ~ParkedThreads();
  ParkedThreads(const ParkedThreads&) = delete;
  ParkedThreads& operator=(const ParkedThreads&) = delete;

  // Runs work(1) to work(count - 1) on parked threads (started when there
  // are fewer) and work(0) on the caller, and returns when all have
  // returned: true. The threads keep the scheduling priority of the caller
  // that started the first of them; a caller of another priority, or one
  // while another call runs (a call from inside work, say), is refused
  // (false, nothing run) and needs threads of its own.
  bool TryRun(int count, const std::function<void(int)>& work, int priority);

 private:
  void Park(int index, uint64_t seen);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<std::thread> threads_;
  // Under mutex_: the call running (its work, its count, the threads of it
  // still working) and a number that moves on with each call.
  const std::function<void(int)>* work_ = nullptr;
  int count_ = 0;
  int working_ = 0;
  uint64_t generation_ = 0;
  int priority_ = 0;
  bool busy_ = false;
  bool stopping_ = false;
};

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_PARKED_THREADS_H_
