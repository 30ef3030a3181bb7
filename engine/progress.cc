#include "engine/progress.h"

namespace deltaup {

ProgressSink NullProgress;
thread_local ProgressSink* CurrentSink = nullptr;

namespace {
int32_t yield_tick_counter = 0;
}  // namespace

void ForwardOutputProgress(uint32_t done, uint32_t total) {
  if (CurrentSink != nullptr) CurrentSink->Progress(done, total);
}

void YieldTick(Env& env) {
  if (++yield_tick_counter > 100) {
    yield_tick_counter = 0;
    // A yield, not a sleep: the dialog has its own thread at a higher
    // priority, and a 1 ms sleep every 101 reports (one per 4 KiB) would
    // hold reading to about 0.4 GB/s.
    env.YieldProcessor();
  }
}

}  // namespace deltaup
