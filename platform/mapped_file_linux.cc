#include "platform/mapped_file_linux.h"

#include <errno.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/env_linux.h"

namespace deltaup {
namespace {

// The mappings alive in the process, for the SIGBUS handler: it runs on
// whichever thread touched a lost byte, and can only look them up here.
struct Watched {
  std::atomic<uintptr_t> begin{0};  // 0: a free slot
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> lost{false};
};
const size_t kMostWatched = 64;
// A slot is taken (kTaking) before its range is written, so that the
// handler never pairs one mapping's start with another's end.
const uintptr_t kTaking = 1;
Watched g_watched[kMostWatched];
struct sigaction g_previous_bus_action;
uintptr_t g_page_bytes = 4096;  // the system's, read before the handler is installed

// A byte of a watched mapping that its file has lost: a page of zeros is
// put in place of its page and the mapping marked, and the access runs
// again. Any other fault is none of ours: the previous handling is put
// back and the faulting access runs again under it.
void OnBusError(int, siginfo_t* info, void*) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  const uintptr_t page_bytes = g_page_bytes;
  for (Watched& watched : g_watched) {
    const uintptr_t begin = watched.begin.load();
    if (begin <= kTaking || at < begin || at >= watched.end.load()) continue;
    void* page = reinterpret_cast<void*>(at & ~(page_bytes - 1));
    if (mmap(page, page_bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED) {
      watched.lost.store(true);
      return;
    }
  }
  sigaction(SIGBUS, &g_previous_bus_action, nullptr);
}

// Installed once, before the first mapping.
bool InstallBusHandler() {
  static std::once_flag once;
  static bool installed = false;
  std::call_once(once, [] {
    g_page_bytes = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    struct sigaction action = {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    installed = sigaction(SIGBUS, &action, &g_previous_bus_action) == 0;
  });
  return installed;
}

Watched* Watch(uintptr_t begin, uintptr_t end) {
  for (Watched& watched : g_watched) {
    uintptr_t free_slot = 0;
    if (!watched.begin.compare_exchange_strong(free_slot, kTaking)) continue;
    watched.lost.store(false);
    watched.end.store(end);
    watched.begin.store(begin);
    return &watched;
  }
  return nullptr;
}

class LinuxMappedBytes : public MappedBytes {
 public:
  LinuxMappedBytes(void* address, uint64_t size, Watched* watched)
      : address_(address), size_(size), watched_(watched) {}
  ~LinuxMappedBytes() override {
    watched_->begin.store(0);
    munmap(address_, size_);
  }

  const uint8_t* data() const override { return static_cast<const uint8_t*>(address_); }
  uint64_t size() const override { return size_; }
  bool Intact() const override { return !watched_->lost.load(); }

 private:
  void* address_;
  uint64_t size_;
  Watched* watched_;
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
  const uintptr_t begin = reinterpret_cast<uintptr_t>(address);
  Watched* watched = Watch(begin, begin + static_cast<uintptr_t>(size));
  if (watched == nullptr) {
    munmap(address, static_cast<size_t>(size));
    return Status(Status::kOther, 0);
  }
  mapped->reset(new LinuxMappedBytes(address, size, watched));
  return Status();
}

}  // namespace deltaup
