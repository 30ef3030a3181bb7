#include "engine/delta_driver.h"

#include <mutex>

namespace deltaup {
namespace {

class LinkedDriver final : public DeltaDriver {
 public:
  int Init() override { return delta_driver_init(); }
  void SetProgressHook(DeltaProgressHook hook) override {
    set_progress_hook(hook);
  }
  void SetDurableOutput(bool durable) override { set_durable_output(durable); }
  // The library keeps an apply's counters and flags in globals: one apply
  // at a time, whichever thread asks.
  int ApplyDeltaPatch(const DeltaApplyFiles& files) override {
    std::lock_guard<std::mutex> lock(apply_mutex_);
    const DeltaPatchFiles descriptors{
        static_cast<int>(files.delta.NativeHandle()),
        files.source ? static_cast<int>(files.source->NativeHandle()) : -1,
        static_cast<int>(files.output.NativeHandle()),
        files.delta_name.c_str(),
        files.source_name.c_str(),
        files.output_name.c_str()};
    return apply_delta_patch_fds(&descriptors);
  }
  void PrintLastSystemError() override { print_last_system_error(); }

 private:
  std::mutex apply_mutex_;
};

}  // namespace

DeltaDriver& LinkedDeltaDriver() {
  static LinkedDriver driver;
  return driver;
}

}  // namespace deltaup
