// The delta driver over the delta library, through delta/delta.h.
#include "delta/delta.h"
#include "engine/delta_driver.h"

#include <mutex>

namespace deltaup {
namespace {

void ForwardOutputProgress(void* sink, uint32_t done, uint32_t total) {
  static_cast<ProgressSink*>(sink)->Progress(done, total);
}

class LibraryDriver final : public DeltaDriver {
 public:
  int Init() override {
    // The library's one initialisation; a failure is not retried.
    static const int result = delta_driver_init();
    return result;
  }
  // The library's handles still count an apply's progress in globals: one
  // apply at a time, whichever thread asks.
  int ApplyDeltaPatch(const DeltaApplyFiles& files,
                      const DeltaApplyOptions& options) override {
    std::lock_guard<std::mutex> hold(apply_lock_);
    const DeltaPatchFiles descriptors{
        static_cast<int>(files.delta.NativeHandle()),
        files.source ? static_cast<int>(files.source->NativeHandle()) : -1,
        static_cast<int>(files.output.NativeHandle()),
        files.delta_name.c_str(),
        files.source_name.c_str(),
        files.output_name.c_str()};
    const DeltaApplySettings settings{
        options.progress ? ForwardOutputProgress : nullptr, options.progress,
        options.durable_output};
    return apply_delta_patch_fds(&descriptors, &settings);
  }
  void PrintLastSystemError() override { print_last_system_error(); }

 private:
  std::mutex apply_lock_;
};

}  // namespace

DeltaDriver& LibraryDeltaDriver() {
  static LibraryDriver driver;
  return driver;
}

}  // namespace deltaup
