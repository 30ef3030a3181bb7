// The delta driver's entry points as the patch step uses them, behind an
// interface so that tests of the step can stand in for the driver.
#ifndef DELTAUP_ENGINE_DELTA_DRIVER_H_
#define DELTAUP_ENGINE_DELTA_DRIVER_H_

#include <string>

#include "delta/delta.h"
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

class DeltaDriver {
 public:
  virtual int Init() = 0;
  virtual void SetProgressHook(DeltaProgressHook hook) = 0;
  virtual void SetDurableOutput(bool durable) = 0;
  // The results of apply_delta_patch.
  virtual int ApplyDeltaPatch(const DeltaApplyFiles& files) = 0;
  virtual void PrintLastSystemError() = 0;

 protected:
  ~DeltaDriver() = default;
};

// The driver of delta/delta.h.
DeltaDriver& LinkedDeltaDriver();

}  // namespace deltaup

#endif  // DELTAUP_ENGINE_DELTA_DRIVER_H_
