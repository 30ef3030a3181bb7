#include "delta/delta.h"
#include "engine/delta_driver.h"

namespace deltaup {
namespace {

// The library reports output progress through one hook for the process;
// each thread's apply forwards it to its own sink.
thread_local ProgressSink* apply_progress = nullptr;

void ForwardToApply(uint32_t done, uint32_t total) {
  if (apply_progress != nullptr) apply_progress->Progress(done, total);
}

class LibraryDriver final : public DeltaDriver {
 public:
  int Init() override {
    static const int result = [] {
      int started = delta_driver_init();
      set_progress_hook(ForwardToApply);
      return started;
    }();
    return result;
  }
  int ApplyDeltaPatch(const DeltaApplyFiles& files, const DeltaApplyOptions& options) override {
    Init();
    set_durable_output(options.durable_output);
    apply_progress = options.progress;
    const DeltaPatchFiles descriptors{
        static_cast<int>(files.delta.NativeHandle()),
        files.source ? static_cast<int>(files.source->NativeHandle()) : -1,
        static_cast<int>(files.output.NativeHandle()),
        files.delta_name.c_str(),
        files.source_name.c_str(),
        files.output_name.c_str()};
    int result = apply_delta_patch_fds(&descriptors);
    apply_progress = nullptr;
    return result;
  }
  void PrintLastSystemError() override { print_last_system_error(); }
};

}  // namespace

DeltaDriver& LibraryDeltaDriver() {
  static LibraryDriver driver;
  return driver;
}

}  // namespace deltaup
