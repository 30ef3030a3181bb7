#include "platform/env_windows.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "platform/folder_windows.h"
#include "platform/locale_windows.h"
#include "platform/name_match.h"
#include "platform/wide_text_windows.h"
#include "platform/windows_headers.h"

namespace deltaup {
namespace {

std::wstring Wide(const std::string& name) { return ToWide(WithBackslashes(name)); }

// Reads from the system in large blocks and hands them out in the sizes
// asked for, so a caller reading 4 KiB at a time costs few system calls.
class WindowsSequentialFile : public SequentialFile {
 public:
  explicit WindowsSequentialFile(HANDLE handle) : handle_(handle) {}
  ~WindowsSequentialFile() override { CloseHandle(handle_); }

  Status Read(uint8_t* buffer, size_t n, size_t* got) override {
    *got = 0;
    if (start_ == end_) {
      block_.resize(kBlockSize);
      start_ = end_ = 0;
      DWORD read = 0;
      if (!ReadFile(handle_, block_.data(), kBlockSize, &read, nullptr)) {
        return LastWindowsError();
      }
      end_ = read;
    }
    const size_t take = std::min(n, end_ - start_);
    memcpy(buffer, block_.data() + start_, take);
    start_ += take;
    *got = take;
    return Status();
  }

  Status Size(uint64_t* size) override {
    LARGE_INTEGER bytes;
    if (!GetFileSizeEx(handle_, &bytes)) return LastWindowsError();
    *size = static_cast<uint64_t>(bytes.QuadPart);
    return Status();
  }

 private:
  static constexpr DWORD kBlockSize = 1 << 20;

  HANDLE handle_;
  std::vector<uint8_t> block_;
  size_t start_ = 0;
  size_t end_ = 0;
};

class WindowsWritableFile : public WritableFile {
 public:
  explicit WindowsWritableFile(HANDLE handle) : handle_(handle) {}
  ~WindowsWritableFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }

  Status Append(const uint8_t* data, size_t n) override {
    while (n > 0) {
      const DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
      DWORD written = 0;
      if (!WriteFile(handle_, data, want, &written, nullptr)) return LastWindowsError();
      if (written == 0) return StatusFromWindowsError(ERROR_WRITE_FAULT);
      data += written;
      n -= written;
    }
    return Status();
  }

  Status Close() override {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) ? Status() : LastWindowsError();
  }

 private:
  HANDLE handle_;
};

Status Attributes(const std::string& name, DWORD* attributes) {
  const DWORD found = GetFileAttributesW(Wide(name).c_str());
  if (found == INVALID_FILE_ATTRIBUTES) return LastWindowsError();
  *attributes = found;
  return Status();
}

Status ListFolder(const std::string& folder, std::vector<std::string>* names) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(Wide(folder + "/*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return LastWindowsError();
  do {
    names->push_back(FromWide(found.cFileName));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return Status();
}

// A reparse point (a link, junction or mount) among the components below
// folder is refused: the names of a product tree are its own folders.
Status RefuseReparsePoints(const std::string& folder, const std::string& relative) {
  std::string path = folder;
  for (size_t start = 0; start <= relative.size();) {
    size_t end = relative.find_first_of("/\\", start);
    if (end == std::string::npos) end = relative.size();
    path += "/" + relative.substr(start, end - start);
    DWORD attributes = 0;
    Status status = Attributes(path, &attributes);
    if (!status.ok()) return status;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      return StatusFromWindowsError(ERROR_CANT_ACCESS_FILE);
    }
    start = end + 1;
  }
  return Status();
}

// The first stop request's signal number; 0 while there is none.
std::atomic<int> stop_signal{0};

BOOL WINAPI NoteStopRequest(DWORD event) {
  const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  int expected = 0;
  if (!stop_signal.compare_exchange_strong(expected, interrupt ? SIGINT : SIGTERM)) {
    return FALSE;  // the second request: the default handler ends the process
  }
  if (!interrupt) {
    // The system ends the process when this returns (after 5 s at most):
    // the run gets the time to finish the file it is at.
    Sleep(4000);
  }
  return TRUE;
}

}  // namespace

Status WindowsEnv::NewSequentialFile(const std::string& name,
                                     std::unique_ptr<SequentialFile>* file) {
  void* handle = nullptr;
  Status status = OpenRegularFileWindows(Wide(name), GENERIC_READ, FILE_SHARE_READ,
                                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, &handle);
  if (status.ok()) file->reset(new WindowsSequentialFile(static_cast<HANDLE>(handle)));
  return status;
}

Status WindowsEnv::NewWritableFile(const std::string& name,
                                   std::unique_ptr<WritableFile>* file) {
  // A link at the name is not followed, and not replaced either.
  DWORD attributes = 0;
  if (Attributes(name, &attributes).ok() && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return StatusFromWindowsError(ERROR_CANT_ACCESS_FILE);
  }
  void* handle = nullptr;
  Status status = OpenRegularFileWindows(Wide(name), GENERIC_WRITE, 0, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, &handle);
  if (status.ok()) file->reset(new WindowsWritableFile(static_cast<HANDLE>(handle)));
  return status;
}

Status WindowsEnv::NewLockedAppendFile(const std::string& name,
                                       std::unique_ptr<WritableFile>* file) {
  void* opened = nullptr;
  Status status = OpenRegularFileWindows(Wide(name), FILE_APPEND_DATA | SYNCHRONIZE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, &opened);
  if (!status.ok()) return status;
  HANDLE handle = static_cast<HANDLE>(opened);
  OVERLAPPED whole = {};
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                  MAXDWORD, &whole)) {
    status = LastWindowsError();
    CloseHandle(handle);
    return status;
  }
  // Closing the handle releases the lock.
  file->reset(new WindowsWritableFile(handle));
  return Status();
}

bool WindowsEnv::FileExists(const std::string& name) {
  return GetFileAttributesW(Wide(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Status WindowsEnv::GetFileSize(const std::string& name, uint64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(Wide(name).c_str(), GetFileExInfoStandard, &data)) {
    return LastWindowsError();
  }
  *size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return Status();
}

Status WindowsEnv::LocateFile(const std::string& folder, const std::string& relative,
                              std::string* found) {
  const std::string exact = folder + "/" + relative;
  if (FileExists(exact)) {
    *found = exact;
    return Status();
  }
  std::string path = folder;
  for (size_t start = 0; start <= relative.size();) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    std::vector<std::string> names;
    Status listed = ListFolder(path, &names);
    if (!listed.ok()) return Status(Status::kNotFound, listed.system_code());
    std::string match;
    Status matched = MatchNameIgnoringCase(names, relative.substr(start, end - start), &match);
    if (!matched.ok()) return matched;
    path += "/" + match;
    start = end + 1;
  }
  *found = path;
  return Status();
}

Status WindowsEnv::OpenFolder(const std::string& folder, const std::string& relative,
                              std::unique_ptr<Folder>* opened) {
  std::string found = folder;
  if (!relative.empty()) {
    Status located = LocateFile(folder, relative, &found);
    if (!located.ok()) return located;
    Status plain = RefuseReparsePoints(folder, found.substr(folder.size() + 1));
    if (!plain.ok()) return plain;
  }
  return OpenWindowsFolder(found, opened);
}

Status WindowsEnv::LockFolder(const std::string& folder, std::unique_ptr<FolderLock>* lock) {
  return LockWindowsFolder(folder, lock);
}

Status WindowsEnv::IsSymbolicLink(const std::string& name, bool* is_link) {
  DWORD attributes = 0;
  Status status = Attributes(name, &attributes);
  if (status.ok()) *is_link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return status;
}

Status WindowsEnv::GetFreeBytes(const std::string& folder, uint64_t* bytes) {
  std::string path = WithBackslashes(folder);
  if (path.empty() || path.back() != '\\') path += '\\';
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(ToWide(path).c_str(), &available, nullptr, nullptr)) {
    return LastWindowsError();
  }
  *bytes = available.QuadPart;
  return Status();
}

Status WindowsEnv::IsReadOnly(const std::string& name, bool* read_only) {
  DWORD attributes = 0;
  Status status = Attributes(name, &attributes);
  if (status.ok()) *read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  return status;
}

Status WindowsEnv::ClearReadOnly(const std::string& name) {
  DWORD attributes = 0;
  Status status = Attributes(name, &attributes);
  if (!status.ok() || (attributes & FILE_ATTRIBUTE_READONLY) == 0) return status;
  attributes &= ~FILE_ATTRIBUTE_READONLY;
  if (!SetFileAttributesW(Wide(name).c_str(), attributes == 0 ? FILE_ATTRIBUTE_NORMAL
                                                              : attributes)) {
    return LastWindowsError();
  }
  return Status();
}

Status WindowsEnv::ReplaceFile(const std::string& from, const std::string& to) {
  // Only a regular file of our own making is ever moved over the target,
  // and its bytes are on the disk before its name is.
  void* handle = nullptr;
  Status status = OpenRegularFileWindows(Wide(from), GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING, 0,
                                         &handle);
  if (!status.ok()) return status;
  const bool flushed = FlushFileBuffers(static_cast<HANDLE>(handle)) != 0;
  if (!flushed) status = LastWindowsError();
  CloseHandle(static_cast<HANDLE>(handle));
  if (!status.ok()) return status;
  if (!MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return LastWindowsError();
  }
  return Status();
}

Status WindowsEnv::DeleteFile(const std::string& name) {
  return DeleteFileW(Wide(name).c_str()) ? Status() : LastWindowsError();
}

Status WindowsEnv::MapFileReadOnly(const std::string& name, const uint8_t** data,
                                   uint64_t* size) {
  HANDLE file = CreateFileW(Wide(name).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastWindowsError();
  LARGE_INTEGER bytes;
  Status status;
  *data = nullptr;
  *size = 0;
  if (!GetFileSizeEx(file, &bytes)) {
    status = LastWindowsError();
  } else if (bytes.QuadPart > 0) {
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) {
      status = LastWindowsError();
    } else {
      const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
      if (view == nullptr) status = LastWindowsError();
      CloseHandle(mapping);  // the view keeps the mapping
      if (view != nullptr) {
        *data = static_cast<const uint8_t*>(view);
        *size = static_cast<uint64_t>(bytes.QuadPart);
      }
    }
  }
  CloseHandle(file);
  return status;
}

Status WindowsEnv::GetExecutablePath(std::string* path) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return LastWindowsError();
    if (n < buffer.size()) {
      *path = FromWide(std::wstring_view(buffer.data(), n));
      return Status();
    }
    buffer.resize(buffer.size() * 2);
  }
}

UtcTime WindowsEnv::NowUtc() {
  SYSTEMTIME now;
  GetSystemTime(&now);
  return UtcTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

std::string WindowsEnv::LocaleName() { return UserLanguageName(); }

void WindowsEnv::SleepForMilliseconds(int milliseconds) {
  Sleep(static_cast<DWORD>(milliseconds));
}

void WindowsEnv::YieldProcessor() { SwitchToThread(); }

int WindowsEnv::ProcessId() { return static_cast<int>(GetCurrentProcessId()); }

uint64_t WindowsEnv::RandomNumber() {
  // rand_s's source, through the standard library (mingw's random_device).
  std::random_device source;
  return (static_cast<uint64_t>(source()) << 32) ^ source() ^
         static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

void WindowsEnv::CatchStopRequests() { SetConsoleCtrlHandler(NoteStopRequest, TRUE); }

int WindowsEnv::StopRequest() { return stop_signal.load(); }

// As Ctrl-C would, but from the window: nothing to hand back to the system.
void WindowsEnv::RequestStop() {
  int expected = 0;
  stop_signal.compare_exchange_strong(expected, SIGINT);
}

namespace {

struct DetachedWork {
  std::function<void()> work;
  ThreadPriority priority;
};

DWORD WINAPI RunDetachedWork(void* argument) {
  std::unique_ptr<DetachedWork> detached(static_cast<DetachedWork*>(argument));
  if (detached->priority == ThreadPriority::kBelowNormal) {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
  }
  detached->work();
  return 0;
}

}  // namespace

// A thread of the system's own, not a detached std::thread: under Wine, one
// of those in a few hundred never ran.
void WindowsEnv::StartDetachedThread(std::function<void()> work, ThreadPriority priority) {
  auto detached = std::make_unique<DetachedWork>(DetachedWork{std::move(work), priority});
  HANDLE thread = CreateThread(nullptr, 0, RunDetachedWork, detached.get(), 0, nullptr);
  if (thread == nullptr) return;
  detached.release();  // the thread's now
  std::lock_guard<std::mutex> lock(detached_mutex_);
  // Those already ended are let go, so that a window's many runs keep few.
  auto ended = std::remove_if(detached_.begin(), detached_.end(), [](void* handle) {
    if (WaitForSingleObject(handle, 0) != WAIT_OBJECT_0) return false;
    CloseHandle(handle);
    return true;
  });
  detached_.erase(ended, detached_.end());
  detached_.push_back(thread);
}

void WindowsEnv::AwaitDetachedThreads(int milliseconds) {
  std::lock_guard<std::mutex> lock(detached_mutex_);
  const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
  for (void* handle : detached_) {
    const ULONGLONG now = GetTickCount64();
    if (now >= until) return;
    WaitForSingleObject(handle, static_cast<DWORD>(until - now));
  }
}

int WindowsEnv::ProcessorCount() {
  // The affinity mask, as a job or start /affinity limits the process.
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) &&
      process_mask != 0) {
    int count = 0;
    for (; process_mask != 0; process_mask &= process_mask - 1) ++count;
    return count;
  }
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

namespace {

struct ThreadWork {
  const std::function<void(int)>* work;
  int index;
  int priority;
};

DWORD WINAPI RunThreadWork(void* argument) {
  const ThreadWork& work = *static_cast<const ThreadWork*>(argument);
  if (work.priority != THREAD_PRIORITY_ERROR_RETURN) {
    SetThreadPriority(GetCurrentThread(), work.priority);
  }
  (*work.work)(work.index);
  return 0;
}

}  // namespace

// Threads of the system's own, as for detached work; a new thread starts at
// normal priority, so each takes the caller's. Work whose thread cannot be
// made runs on the caller's.
void WindowsEnv::RunOnThreads(int count, const std::function<void(int)>& work) {
  const int priority = GetThreadPriority(GetCurrentThread());
  std::vector<ThreadWork> works;
  works.reserve(count > 1 ? count - 1 : 0);
  std::vector<HANDLE> threads;
  for (int i = 1; i < count; ++i) {
    works.push_back(ThreadWork{&work, i, priority});
    HANDLE thread = CreateThread(nullptr, 0, RunThreadWork, &works.back(), 0, nullptr);
    if (thread == nullptr) {
      work(i);
      continue;
    }
    threads.push_back(thread);
  }
  if (count > 0) work(0);
  for (HANDLE thread : threads) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
}

std::string WindowsEnv::ErrorText(int system_code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, static_cast<DWORD>(system_code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (n == 0 || text == nullptr) return "error " + std::to_string(system_code);
  std::string message = FromWide(std::wstring_view(text, n));
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
    message.pop_back();
  }
  return message;
}

void WindowsEnv::SetLastSystemError(int system_code) {
  SetLastError(static_cast<DWORD>(system_code));
}

}  // namespace deltaup
