// The delta driver over the delta library, through delta/delta.h.
//
// The library's EDSIO layer keeps process-wide tables: reading a control
// sorts one of them in place, and delivering an event builds its text in
// shared buffers (ThreadSanitizer shows both). So the library's calls of
// all applies are serialized behind the driver's one lock; the rest of an
// apply (reading the delta, opening the files, finishing the output) runs
// beside other applies. The portable driver needs no such lock.
#include <mutex>

#include "delta/delta.h"
#include "engine/delta_driver.h"

namespace deltaup {
namespace {

void ForwardOutputProgress(void* sink, uint32_t done, uint32_t total) {
  static_cast<ProgressSink*>(sink)->Progress(done, total);
}

class LibraryDriver final : public DeltaDriver {
 public:
  int Init() override { return delta::InitDeltaDriver(); }
  int ApplyDeltaPatch(const DeltaApplyFiles& files, const DeltaApplyOptions& options) override {
    const delta::DeltaPatchFiles descriptors{
        static_cast<int>(files.delta.NativeHandle()),
        files.source ? static_cast<int>(files.source->NativeHandle()) : -1,
        static_cast<int>(files.output.NativeHandle()),
        files.delta_name.c_str(),
        files.source_name.c_str(),
        files.output_name.c_str()};
    const delta::DeltaApplySettings settings{options.progress ? ForwardOutputProgress : nullptr,
                                             options.progress, options.durable_output,
                                             &library_lock_};
    return delta::ApplyDeltaPatchFds(&descriptors, &settings);
  }
  void PrintLastSystemError() override { delta::PrintLastSystemError(); }

 private:
  std::mutex library_lock_;
};

}  // namespace

DeltaDriver& LibraryDeltaDriver() {
  static LibraryDriver driver;
  return driver;
}

}  // namespace deltaup
