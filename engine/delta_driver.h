// The delta driver's entry points as the patch step uses them, behind an
// interface so that tests of the step can stand in for the driver.
#ifndef DELTAUP_ENGINE_DELTA_DRIVER_H_
#define DELTAUP_ENGINE_DELTA_DRIVER_H_

#include "delta/delta.h"

namespace deltaup {

class DeltaDriver {
 public:
  virtual int Init() = 0;
  virtual void SetProgressHook(DeltaProgressHook hook) = 0;
  virtual void SetDurableOutput(bool durable) = 0;
  virtual int ApplyDeltaPatch(const char* delta_path, const char* source_path,
                              const char* output_path) = 0;
  virtual void PrintLastSystemError() = 0;

 protected:
  ~DeltaDriver() = default;
};

// The driver of delta/delta.h.
DeltaDriver& LinkedDeltaDriver();

}  // namespace deltaup

#endif  // DELTAUP_ENGINE_DELTA_DRIVER_H_
