#include "platform/env_linux.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/folder_linux.h"
#include "platform/name_match.h"

namespace deltaup {

void KeepFreedMemoryForReuse() {
  // Buffers below 32 MiB come from the heap, and up to 64 MiB of free heap
  // stays mapped; what a run holds at its peak is bounded by the driver.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

Status StatusFromErrno(int error_number) {
  switch (error_number) {
    case 0:
      return Status();
    case ENOENT:
    case ENOTDIR:
      return Status(Status::kNotFound, error_number);
    case EACCES:
    case EPERM:
    case EROFS:
    case ELOOP:  // a symbolic link where none is followed
      return Status(Status::kAccessDenied, error_number);
    case ENOSPC:
    case EDQUOT:
      return Status(Status::kNoSpace, error_number);
    case EWOULDBLOCK:
    case EBUSY:
    case ETXTBSY:
      return Status(Status::kBusy, error_number);
    case EIO:
      return Status(Status::kIoError, error_number);
    case EEXIST:
      return Status(Status::kExists, error_number);
    default:
      return Status(Status::kOther, error_number);
  }
}

namespace {

Status LastErrno() { return StatusFromErrno(errno); }

// Reads from the system in large blocks and hands them out in the sizes
// asked for, so a caller reading 4 KiB at a time costs few system calls.
class LinuxSequentialFile : public SequentialFile {
 public:
  explicit LinuxSequentialFile(int fd) : fd_(fd) {}
  ~LinuxSequentialFile() override { close(fd_); }

  Status Read(uint8_t* buffer, size_t n, size_t* got) override {
    *got = 0;
    if (start_ == end_) {
      Status filled = Fill();
      if (!filled.ok()) return filled;
    }
    size_t take = std::min(n, end_ - start_);
    memcpy(buffer, block_.get() + start_, take);
    start_ += take;
    *got = take;
    return Status();
  }

  Status Size(uint64_t* size) override { return SizeOf(fd_, size); }

 private:
  static constexpr size_t kBlockSize = 1 << 20;

  Status Fill() {
    // Left uninitialised: a short file touches the pages it fills alone.
    if (block_ == nullptr) block_.reset(new uint8_t[kBlockSize]);
    start_ = end_ = 0;
    ssize_t r;
    do {
      r = read(fd_, block_.get(), kBlockSize);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return LastErrno();
    end_ = static_cast<size_t>(r);
    return Status();
  }

  int fd_;
  std::unique_ptr<uint8_t[]> block_;
  size_t start_ = 0;
  size_t end_ = 0;
};

class LinuxWritableFile : public WritableFile {
 public:
  explicit LinuxWritableFile(int fd) : fd_(fd) {}
  ~LinuxWritableFile() override {
    if (fd_ >= 0) close(fd_);
  }

  Status Append(const uint8_t* data, size_t n) override {
    return WriteAll(fd_, data, n);
  }

  Status Close() override {
    int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) return LastErrno();
    return Status();
  }

 private:
  int fd_;
};

std::string FolderOf(const std::string& name) {
  size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

Status ListFolder(const std::string& folder, std::vector<std::string>* names) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return LastErrno();
  while (struct dirent* entry = readdir(dir)) {
    names->emplace_back(entry->d_name);
  }
  closedir(dir);
  return Status();
}

// Flushes a folder's entries (a rename in it) to the disk.
void SyncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Gives the opened new version the permission bits of the file it replaces.
// Set-user and set-group bits are dropped, as the kernel drops them when a
// file is written.
Status CopyPermissions(int fd, const std::string& to) {
  struct stat target;
  if (stat(to.c_str(), &target) != 0) {
    return errno == ENOENT ? Status() : LastErrno();
  }
  if (fchmod(fd, target.st_mode & 0777) != 0) return LastErrno();
  return Status();
}

Status OpenRegularFile(const std::string& name, int flags, int* fd) {
  return OpenRegularFileAt(AT_FDCWD, name, flags, fd);
}

// The first stop request's signal; 0 while there is none.
volatile sig_atomic_t stop_signal = 0;

void NoteStopRequest(int signal_number) {
  if (stop_signal == 0) stop_signal = signal_number;
}

}  // namespace

Status LinuxEnv::NewSequentialFile(const std::string& name,
                                   std::unique_ptr<SequentialFile>* file) {
  int fd = -1;
  Status opened = OpenRegularFile(name, O_RDONLY, &fd);
  if (!opened.ok()) return opened;
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  file->reset(new LinuxSequentialFile(fd));
  return Status();
}

Status LinuxEnv::NewWritableFile(const std::string& name,
                                 std::unique_ptr<WritableFile>* file) {
  int fd = -1;
  Status opened =
      OpenRegularFile(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, &fd);
  if (!opened.ok()) return opened;
  file->reset(new LinuxWritableFile(fd));
  return Status();
}

Status LinuxEnv::NewLockedAppendFile(const std::string& name,
                                     std::unique_ptr<WritableFile>* file) {
  int fd = -1;
  Status opened = OpenRegularFile(name, O_WRONLY | O_CREAT | O_APPEND, &fd);
  if (!opened.ok()) return opened;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    Status status = LastErrno();
    close(fd);
    return status;
  }
  // Closing the descriptor releases the lock.
  file->reset(new LinuxWritableFile(fd));
  return Status();
}

bool LinuxEnv::FileExists(const std::string& name) {
  return access(name.c_str(), F_OK) == 0;
}

Status LinuxEnv::GetFileSize(const std::string& name, uint64_t* size) {
  struct stat st;
  if (stat(name.c_str(), &st) != 0) return LastErrno();
  *size = static_cast<uint64_t>(st.st_size);
  return Status();
}

Status LinuxEnv::LocateFile(const std::string& folder,
                            const std::string& relative, std::string* found) {
  std::string exact = folder + "/" + relative;
  struct stat st;
  if (lstat(exact.c_str(), &st) == 0) {
    *found = exact;
    return Status();
  }
  std::string path = folder;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    std::vector<std::string> names;
    Status listed = ListFolder(path, &names);
    if (!listed.ok()) return Status(Status::kNotFound, listed.system_code());
    std::string match;
    Status matched = MatchNameIgnoringCase(
        names, relative.substr(start, end - start), &match);
    if (!matched.ok()) return matched;
    path += "/" + match;
    start = end + 1;
  }
  *found = path;
  return Status();
}

Status LinuxEnv::OpenFolder(const std::string& folder,
                            const std::string& relative,
                            std::unique_ptr<Folder>* opened) {
  std::string found = folder;
  if (!relative.empty()) {
    Status located = LocateFile(folder, relative, &found);
    if (!located.ok()) return located;
  }
  return OpenLinuxFolder(found, opened);
}

Status LinuxEnv::LockFolder(const std::string& folder,
                            std::unique_ptr<FolderLock>* lock) {
  return LockLinuxFolder(folder, lock);
}

Status LinuxEnv::IsSymbolicLink(const std::string& name, bool* is_link) {
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) return LastErrno();
  *is_link = S_ISLNK(st.st_mode);
  return Status();
}

Status LinuxEnv::GetFreeBytes(const std::string& folder, uint64_t* bytes) {
  struct statvfs vfs;
  if (statvfs(folder.c_str(), &vfs) != 0) return LastErrno();
  *bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return Status();
}

Status LinuxEnv::IsReadOnly(const std::string& name, bool* read_only) {
  struct stat st;
  if (stat(name.c_str(), &st) != 0) return LastErrno();
  *read_only = (st.st_mode & S_IWUSR) == 0;
  return Status();
}

Status LinuxEnv::ClearReadOnly(const std::string& name) {
  struct stat st;
  if (stat(name.c_str(), &st) != 0) return LastErrno();
  if (chmod(name.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) {
    return LastErrno();
  }
  return Status();
}

Status LinuxEnv::ReplaceFile(const std::string& from, const std::string& to) {
  // Opened without following a link, so only a regular file of our own
  // making is ever renamed over the target.
  int fd = -1;
  Status status = OpenRegularFile(from, O_RDONLY | O_NOFOLLOW, &fd);
  if (!status.ok()) return status;
  status = CopyPermissions(fd, to);
  if (status.ok() && fsync(fd) != 0) status = LastErrno();
  close(fd);
  if (!status.ok()) return status;
  if (rename(from.c_str(), to.c_str()) != 0) return LastErrno();
  // The rename has happened; a failing folder flush cannot undo it.
  SyncFolder(FolderOf(to));
  return Status();
}

Status LinuxEnv::DeleteFile(const std::string& name) {
  if (unlink(name.c_str()) != 0) return LastErrno();
  return Status();
}

Status LinuxEnv::MapFileReadOnly(const std::string& name, const uint8_t** data,
                                 uint64_t* size) {
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LastErrno();
  struct stat st;
  if (fstat(fd, &st) != 0) {
    Status status = LastErrno();
    close(fd);
    return status;
  }
  *data = nullptr;
  *size = 0;
  if (st.st_size > 0) {
    void* map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ,
                     MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
      Status status = LastErrno();
      close(fd);
      return status;
    }
    *data = static_cast<const uint8_t*>(map);
    *size = static_cast<uint64_t>(st.st_size);
  }
  close(fd);  // the mapping stays valid without the descriptor
  return Status();
}

Status LinuxEnv::GetExecutablePath(std::string* path) {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return LastErrno();
    if (static_cast<size_t>(n) < buffer.size()) {
      path->assign(buffer.data(), static_cast<size_t>(n));
      return Status();
    }
    buffer.resize(buffer.size() * 2);
  }
}

UtcTime LinuxEnv::NowUtc() {
  time_t now = time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  return UtcTime{utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                 utc.tm_hour,        utc.tm_min,     utc.tm_sec};
}

std::string LinuxEnv::LocaleName() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

void LinuxEnv::SleepForMilliseconds(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void LinuxEnv::YieldProcessor() { std::this_thread::yield(); }

int LinuxEnv::ProcessId() { return static_cast<int>(getpid()); }

uint64_t LinuxEnv::RandomNumber() {
  uint64_t number = 0;
  if (getrandom(&number, sizeof number, 0) != sizeof number) {
    // Without the kernel's source the clock still differs from run to run;
    // names are created exclusively, so a guess costs a retry, not a file.
    number = static_cast<uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
  }
  return number;
}

void LinuxEnv::CatchStopRequests() {
  struct sigaction action = {};
  action.sa_handler = NoteStopRequest;
  sigemptyset(&action.sa_mask);
  // The second request finds the default action again and ends the process.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int LinuxEnv::StopRequest() { return stop_signal; }

void LinuxEnv::RequestStop() { NoteStopRequest(SIGINT); }

void LinuxEnv::StartDetachedThread(std::function<void()> work,
                                   ThreadPriority priority) {
  std::thread([work = std::move(work), priority] {
    if (priority == ThreadPriority::kBelowNormal) {
      // On Linux the nice value of a thread id is that thread's alone.
      id_t thread = static_cast<id_t>(gettid());
      errno = 0;
      int nice_value = getpriority(PRIO_PROCESS, thread);
      if (errno == 0) setpriority(PRIO_PROCESS, thread, nice_value + 5);
    }
    work();
  }).detach();
}

int LinuxEnv::ProcessorCount() {
  // The affinity mask, not the machine's count: taskset and containers
  // limit what the process gets.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return std::max(1, CPU_COUNT(&set));
  }
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// A new thread inherits the nice value of the thread that makes it, and a
// parked one keeps it: callers of that value share the parked threads.
void LinuxEnv::RunOnThreads(int count, const std::function<void(int)>& work) {
  if (count > 1) {
    errno = 0;
    const int nice_value = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    if (errno == 0 && parked_.TryRun(count, work, nice_value)) return;
  }
  std::vector<std::thread> threads;
  for (int i = 1; i < count; ++i) threads.emplace_back(work, i);
  if (count > 0) work(0);
  for (std::thread& thread : threads) thread.join();
}

std::string LinuxEnv::ErrorText(int system_code) {
  char text[256];
  return strerror_r(system_code, text, sizeof text);  // GNU's: the text, maybe not in text
}

void LinuxEnv::SetLastSystemError(int system_code) { errno = system_code; }

}  // namespace deltaup
