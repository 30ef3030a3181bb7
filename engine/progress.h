// Progress of the two long operations of a patch step (reading the installed
// file for its checksum, writing the new version), as byte counts reported
// to the sink the step was given.
#ifndef DELTAUP_ENGINE_PROGRESS_H_
#define DELTAUP_ENGINE_PROGRESS_H_

#include <cstdint>

#include "platform/env.h"

namespace deltaup {

// Does nothing here. Sinks are never destroyed through this class, so it
// has no virtual destructor.
class ProgressSink {
 public:
  // done of total bytes processed so far.
  virtual void Progress(uint32_t /*done*/, uint32_t /*total*/) {}
};

// Counts calls; every 101st yields the processor, so that a busy run gives
// the user interface time to repaint. One per run, shared by the run and
// its sink so that the calls of both count alike.
class YieldCounter {
 public:
  explicit YieldCounter(Env& env) : env_(env) {}
  void YieldTick();

 private:
  Env& env_;
  int32_t calls_ = 0;
};

}  // namespace deltaup

#endif  // DELTAUP_ENGINE_PROGRESS_H_
