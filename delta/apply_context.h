// What one read, apply or write of a delta keeps besides its files: made
// for the call and gone with it. Every handle points at the context it was
// opened in, and so the library's own callbacks reach it through the handle.
#ifndef DELTAUP_DELTA_APPLY_CONTEXT_H_
#define DELTAUP_DELTA_APPLY_CONTEXT_H_

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "delta/delta.h"

namespace deltaup::delta {

struct ApplyContext {
  // No digests are computed; set from the flags of the delta read last.
  bool no_verify = false;
  // Output progress: the hook (none when null) is given the bytes written
  // so far, never above progress_total, the output's length.
  DeltaProgressHook progress_hook = nullptr;
  void* progress_user = nullptr;
  uint32_t progress_done = 0;
  uint32_t progress_total = 0;
  // Plain outputs are made durable while they are written.
  bool durable_output = false;
  // The number the next temporary file's name tries.
  int temp_counter = 0;
  // The most inflated bytes a kept segment holds: a control that inflates
  // to more is read on as any other segment and inflated again when set
  // again.
  size_t kept_segment_limit = size_t{64} << 20;
  // Held around every call into the delta library when set: its EDSIO
  // layer keeps process-wide tables that it writes as it reads a control
  // and delivers an event, so that calls in two contexts at once race.
  std::mutex* library_lock = nullptr;

  // count more bytes written.
  void ReportProgress(size_t count) {
    if (progress_hook == nullptr) return;
    progress_done += static_cast<uint32_t>(count);
    if (progress_done > progress_total) progress_done = progress_total;
    progress_hook(progress_user, progress_done, progress_total);
  }
};

// Holds the context's library lock, if it has one, while it lives.
class LibraryCall {
 public:
  explicit LibraryCall(const ApplyContext* context) {
    if (context->library_lock != nullptr)
      held_ = std::unique_lock<std::mutex>(*context->library_lock);
  }

 private:
  std::unique_lock<std::mutex> held_;
};

}  // namespace deltaup::delta

#endif  // DELTAUP_DELTA_APPLY_CONTEXT_H_
