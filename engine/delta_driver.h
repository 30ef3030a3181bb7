// The delta driver's entry points as the patch step uses them, behind an
// interface so that tests of the step can stand in for the driver and the
// programs can choose a backend.
#ifndef DELTAUP_ENGINE_DELTA_DRIVER_H_
#define DELTAUP_ENGINE_DELTA_DRIVER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/progress.h"
#include "platform/env.h"

namespace deltaup {

// The three files of one apply, opened by the step: the staged delta and
// the installed file to read (none for a file that is new: its delta has no
// source), the new version (new and empty) to write. The names say which
// files they are in messages.
struct DeltaApplyFiles {
  OpenFile& delta;
  OpenFile* source;
  OpenFile& output;
  std::string delta_name;
  std::string source_name;
  std::string output_name;
};

// A delta's reading begun before its apply (DeltaDriver::Prepare).
class PreparedDelta {
 public:
  virtual ~PreparedDelta() = default;
};

// How one apply reports and writes; nothing of it outlives the call.
struct DeltaApplyOptions {
  ProgressSink* progress = nullptr;  // output bytes written (done, total); none when null
  bool durable_output = false;       // output written through to the disk as it goes
  // The same driver's reading of this delta's bytes begun ahead, or null.
  // An apply given one may write its output before the delta is known to
  // be sound: the caller drops the output of a failed apply.
  PreparedDelta* prepared = nullptr;
};

class DeltaDriver {
 public:
  // Once per process is enough; later calls return the first result.
  // Thread-safe.
  virtual int Init() = 0;
  // ApplyDeltaPatch's results (0, -1 ... -7, delta/apply_result.h) and its
  // "XDelta: ..." messages; safe to call from several threads at once, each
  // with its own files and options.
  virtual int ApplyDeltaPatch(const DeltaApplyFiles& files, const DeltaApplyOptions& options) = 0;
  // Begins reading a delta held in memory (the bytes the apply's staged
  // file will hold) on a thread of its own, so that it overlaps the step's
  // checks and staging; null where the driver reads nothing ahead. Nothing
  // of it shows (no message, no file) unless an apply takes it. The bytes
  // must outlive the result.
  virtual std::unique_ptr<PreparedDelta> Prepare(const uint8_t* delta, size_t length) {
    (void)delta;
    (void)length;
    return nullptr;
  }
  virtual void PrintLastSystemError() = 0;

 protected:
  ~DeltaDriver() = default;
};

// The driver over the delta library (delta/delta.h); not built for Windows.
DeltaDriver& LibraryDeltaDriver();
// The driver over delta/portable/.
DeltaDriver& PortableDeltaDriver();
// The one the programs apply deltas with.
DeltaDriver& LinkedDeltaDriver();

}  // namespace deltaup

#endif  // DELTAUP_ENGINE_DELTA_DRIVER_H_
