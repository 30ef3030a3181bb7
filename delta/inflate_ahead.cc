#include "delta/inflate_ahead.h"

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace deltaup::delta {

namespace {

// 4 MiB: the patch data of most deltas, inflated before the control is read.
const size_t kAheadSteps = 64;

struct Step {
  // Left uninitialised: a short stream touches only the steps it fills.
  std::unique_ptr<guint8[]> bytes{new guint8[INFLATE_STEP_BYTES]};
  ssize_t count = 0;
  int error = 0;
};

}  // namespace

struct InflateAhead {
  SegmentInflater* inflater;
  Step steps[kAheadSteps];
  // Steps inflated, and steps the reader has given back; the reader holds
  // the step after those given back while holding is set.
  uint64_t made = 0;
  uint64_t given_back = 0;
  bool holding = false;
  bool stopping = false;
  std::mutex mutex;
  std::condition_variable changed;
  std::thread thread;

  // Ends after the stream's end or a failure, which the reader is then
  // given again and again.
  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stopping || made - given_back < kAheadSteps; });
      if (stopping) return;
      Step& step = steps[made % kAheadSteps];
      lock.unlock();
      errno = 0;
      step.count = inflate_step(inflater, step.bytes.get());
      step.error = errno;
      lock.lock();
      made += 1;
      changed.notify_all();
      if (step.count <= 0) return;
    }
  }
};

InflateAhead* StartInflateAhead(int fd, uint32_t start, uint32_t end) {
  InflateAhead* ahead = new InflateAhead;
  ahead->inflater = new_segment_inflater(fd, start, end);
  ahead->thread = std::thread(&InflateAhead::Run, ahead);
  return ahead;
}

ssize_t NextInflatedStep(InflateAhead* ahead, const guint8** bytes) {
  std::unique_lock<std::mutex> lock(ahead->mutex);
  if (ahead->holding) {
    ahead->given_back += 1;
    ahead->holding = false;
    ahead->changed.notify_all();
  }
  ahead->changed.wait(lock, [&] { return ahead->made > ahead->given_back; });
  const Step& step = ahead->steps[ahead->given_back % kAheadSteps];
  if (step.count <= 0) {
    errno = step.error;
    return step.count;
  }
  ahead->holding = true;
  *bytes = step.bytes.get();
  return step.count;
}

void StopInflateAhead(InflateAhead* ahead) {
  {
    std::lock_guard<std::mutex> lock(ahead->mutex);
    ahead->stopping = true;
    ahead->changed.notify_all();
  }
  ahead->thread.join();
  free_segment_inflater(ahead->inflater);
  delete ahead;
}

}  // namespace deltaup::delta
