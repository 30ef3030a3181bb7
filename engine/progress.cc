#include "engine/progress.h"

namespace deltaup {

ProgressSink NullProgress;
ProgressSink* CurrentSink = nullptr;

namespace {
int32_t yield_tick_counter = 0;
}  // namespace

void ForwardOutputProgress(uint32_t done, uint32_t total) {
  if (CurrentSink != nullptr) CurrentSink->Progress(done, total);
}

void YieldTick(Env& env) {
  if (++yield_tick_counter > 100) {
    yield_tick_counter = 0;
    env.SleepForMilliseconds(1);
  }
}

}  // namespace deltaup
