#include "platform/mapped_file_linux.h"

#include <errno.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/env_linux.h"

namespace deltaup {
namespace {

// The copy under way on this thread, which a SIGBUS ends.
thread_local sigjmp_buf* t_copy_guard = nullptr;
struct sigaction g_previous_bus_action;

// A fault outside a guarded copy is none of ours: the previous handling is
// put back and the faulting access runs again under it.
void OnBusError(int, siginfo_t*, void*) {
  sigjmp_buf* guard = t_copy_guard;
  if (guard != nullptr) siglongjmp(*guard, 1);
  sigaction(SIGBUS, &g_previous_bus_action, nullptr);
}

// Installed once, before the first mapping. SA_NODEFER: the jump out of
// the handler leaves SIGBUS unblocked, as no mask is saved or restored.
bool InstallBusHandler() {
  static std::once_flag once;
  static bool installed = false;
  std::call_once(once, [] {
    struct sigaction action = {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    installed = sigaction(SIGBUS, &action, &g_previous_bus_action) == 0;
  });
  return installed;
}

bool GuardedCopy(uint8_t* to, const uint8_t* from, size_t count) {
  sigjmp_buf here;
  if (sigsetjmp(here, 0) != 0) {
    t_copy_guard = nullptr;
    return false;
  }
  t_copy_guard = &here;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, count);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_copy_guard = nullptr;
  return true;
}

class LinuxMappedBytes : public MappedBytes {
 public:
  LinuxMappedBytes(void* address, uint64_t size) : address_(address), size_(size) {}
  ~LinuxMappedBytes() override { munmap(address_, size_); }

  const uint8_t* data() const override { return static_cast<const uint8_t*>(address_); }
  uint64_t size() const override { return size_; }
  bool CopyOut(uint8_t* to, const uint8_t* from, size_t count) const override {
    return GuardedCopy(to, from, count);
  }

 private:
  void* address_;
  uint64_t size_;
};

}  // namespace

Status MapFileReadOnly(int fd, uint64_t size, std::unique_ptr<MappedBytes>* mapped) {
  mapped->reset();
  struct stat st;
  if (fstat(fd, &st) != 0) return StatusFromErrno(errno);
  const bool fits = S_ISREG(st.st_mode) && size > 0 && uint64_t(st.st_size) >= size &&
                    size <= SIZE_MAX;
  if (!fits || !InstallBusHandler()) return Status(Status::kOther, 0);
  void* address = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
  if (address == MAP_FAILED) return StatusFromErrno(errno);
  mapped->reset(new LinuxMappedBytes(address, size));
  return Status();
}

}  // namespace deltaup
