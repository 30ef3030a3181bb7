#include "engine/progress.h"

namespace deltaup {

void YieldCounter::YieldTick() {
  if (++calls_ > 100) {
    calls_ = 0;
    // A yield, not a sleep: the dialog has its own thread at a higher
    // priority, and a 1 ms sleep every 101 reports (one per 4 KiB) would
    // hold reading to about 0.4 GB/s.
    env_.YieldProcessor();
  }
}

}  // namespace deltaup
