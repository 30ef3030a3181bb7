// Progress of the two long operations of a patch step (reading the installed
// file for its checksum, writing the new version), as byte counts reported
// to one process-wide sink.
#ifndef DELTAUP_ENGINE_PROGRESS_H_
#define DELTAUP_ENGINE_PROGRESS_H_

#include <cstdint>

#include "platform/env.h"

namespace deltaup {

// Both operations do nothing here. Sinks are never destroyed through this
// class, so it has no virtual destructor.
class ProgressSink {
 public:
  // Called by nobody; kept for the sinks' shape.
  virtual void Begin(uint32_t, uint32_t) {}
  // done of total bytes processed so far.
  virtual void Progress(uint32_t /*done*/, uint32_t /*total*/) {}
};

// The sink that ignores everything.
extern ProgressSink NullProgress;

// Receives the calling thread's progress; set by every PatchApplier
// construction and null before the first. A thread of a run's pool sets
// its own for each record it works on.
extern thread_local ProgressSink* CurrentSink;

// The delta driver's output progress hook: passes both counts to
// CurrentSink unchanged.
void ForwardOutputProgress(uint32_t done, uint32_t total);

// Counts a call; every 101st call across all callers sleeps 1 ms, so that a
// busy run gives the user interface time to repaint.
void YieldTick(Env& env);

}  // namespace deltaup

#endif  // DELTAUP_ENGINE_PROGRESS_H_
