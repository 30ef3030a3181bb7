#include "engine/delta_driver.h"

namespace deltaup {
namespace {

class LinkedDriver final : public DeltaDriver {
 public:
  int Init() override { return delta_driver_init(); }
  void SetProgressHook(DeltaProgressHook hook) override {
    set_progress_hook(hook);
  }
  void SetDurableOutput(bool durable) override { set_durable_output(durable); }
  int ApplyDeltaPatch(const char* delta_path, const char* source_path,
                      const char* output_path) override {
    return apply_delta_patch(delta_path, source_path, output_path);
  }
  void PrintLastSystemError() override { print_last_system_error(); }
};

}  // namespace

DeltaDriver& LinkedDeltaDriver() {
  static LinkedDriver driver;
  return driver;
}

}  // namespace deltaup
