// A test double for Env: it passes every call on to a real Env, records the
// calls in order, and can fail any of them or report a chosen free-space
// figure, time or locale instead.
#ifndef DELTAUP_PLATFORM_TEST_ENV_H_
#define DELTAUP_PLATFORM_TEST_ENV_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"

namespace deltaup {

enum class EnvOp {
  kNewSequentialFile,
  kRead,
  kNewWritableFile,
  kNewLockedAppendFile,
  kAppend,
  kClose,
  kFileExists,
  kGetFileSize,
  kLocateFile,
  kIsSymbolicLink,
  kGetFreeBytes,
  kIsReadOnly,
  kClearReadOnly,
  kReplaceFile,
  kDeleteFile,
  kMapFileReadOnly,
  kGetExecutablePath,
  kNowUtc,
  kLocaleName,
  kSleep,
  kYield,
  kProcessId,
  kStartDetachedThread,
  kErrorText,
  kSetLastSystemError,
  kOpenFolder,
  kLockFolder,
  kListFolder,
  kIsLinkInFolder,
  kOpenInFolder,
  kCreateInFolder,
  kIsSameFile,
  kRenameInFolder,
  kDeleteInFolder,
  kSyncFolder,
  kFileSize,
  kSyncFile,
  kFileIsReadOnly,
  kFileClearReadOnly,
  kCopyPermissions,
  kRandomNumber,
  kSetPermissions,
  kRenameToNew,
  kReadLink,
  kCreateLink,
  kIsFolder,
  kCreateFolder,
  kRemoveFolder,
  kCreateUnnamed,
};

const char* EnvOpName(EnvOp op);

struct EnvCall {
  EnvOp op;
  std::string name;  // the file the call is about, or "" (for kSleep and
                     // kSetLastSystemError the number, in decimal)
};

// How a fault fails a call.
enum class FaultKind {
  kFail,        // the call does nothing and returns the status
  kShortWrite,  // kAppend: the first half of the bytes is written, then the
                // status (a disk that fills up part-way)
};

// A fault on the calls of op whose file name contains name_part: the first
// `after` of them go through, then the next one fails, and so does every
// later one unless once is set.
struct Fault {
  EnvOp op;
  Status status;
  std::string name_part;
  int after = 0;
  bool once = false;
  FaultKind kind = FaultKind::kFail;
};

// A fault that a sweep tries, with a few words for messages.
struct SweptFault {
  Fault fault;
  std::string label;  // for example "ReplaceFile failing fsync, once"
};

// The faults a sweep tries at calls[index]: each kind the call can meet
// (ENOSPC, EIO, EACCES; a short write at an append; a failing fsync and a
// failing rename at a replacement), once lasting and once for that call
// only. A fault finds its call by the operation and the number of calls of
// that operation before it, so a lasting one fails every later call of the
// operation, whatever its file: a disk that stays full or broken. Calls
// that cannot fail give none.
std::vector<SweptFault> FaultsAt(const std::vector<EnvCall>& calls,
                                 size_t index);

class TestEnv : public Env {
 public:
  explicit TestEnv(Env* base) : base_(base) {}

  // Faults stay until ClearFaults; the first one that matches a call fails
  // it.
  void InjectFault(const Fault& fault);
  // A lasting kFail fault.
  void FailCalls(EnvOp op, Status status, const std::string& name_part = "",
                 int after = 0);
  void ClearFaults();

  void SetFreeBytes(uint64_t bytes) { free_bytes_ = bytes; }
  void SetNowUtc(const UtcTime& time) { now_ = time; }
  void SetLocaleName(const std::string& name) { locale_ = name; }
  // RandomNumber gives these first, in order, then the real Env's; any
  // left from before are dropped.
  void SetRandomNumbers(const std::vector<uint64_t>& numbers);
  // StopRequest gives signal_number from now on.
  void SetStopRequest(int signal_number) { stop_request_ = signal_number; }
  // ProcessorCount gives count; 1 until set, so that a run's calls come
  // in one order and a sweep finds its call again.
  void SetProcessorCount(int count) { processors_ = count; }

  // Runs action once, just before the first later call of op whose file
  // name contains name_part is made: a race, made to happen on cue.
  void RunBefore(EnvOp op, const std::string& name_part,
                 std::function<void()> action);

  std::vector<EnvCall> Calls() const;
  // The calls a sweep can fail: without sleeps, the clock, the locale and
  // the like, which a process-wide yield counter may add anywhere.
  std::vector<EnvCall> FallibleCalls() const;
  int CallCount(EnvOp op) const;
  // The calls that create, change or remove a file.
  std::vector<EnvCall> FileChanges() const;
  void ClearCalls();

  // Records a call and tells whether a fault fails it, and how; used by the
  // file objects the double hands out too.
  bool Fails(EnvOp op, const std::string& name, Status* status,
             FaultKind* kind = nullptr);

  Status NewSequentialFile(const std::string& name,
                           std::unique_ptr<SequentialFile>* file) override;
  Status NewWritableFile(const std::string& name,
                         std::unique_ptr<WritableFile>* file) override;
  Status NewLockedAppendFile(const std::string& name,
                             std::unique_ptr<WritableFile>* file) override;
  bool FileExists(const std::string& name) override;
  Status GetFileSize(const std::string& name, uint64_t* size) override;
  Status LocateFile(const std::string& folder, const std::string& relative,
                    std::string* found) override;
  Status OpenFolder(const std::string& folder, const std::string& relative,
                    std::unique_ptr<Folder>* opened) override;
  Status LockFolder(const std::string& folder,
                    std::unique_ptr<FolderLock>* lock) override;
  Status IsSymbolicLink(const std::string& name, bool* is_link) override;
  Status GetFreeBytes(const std::string& folder, uint64_t* bytes) override;
  Status IsReadOnly(const std::string& name, bool* read_only) override;
  Status ClearReadOnly(const std::string& name) override;
  Status ReplaceFile(const std::string& from, const std::string& to) override;
  Status DeleteFile(const std::string& name) override;
  Status MapFileReadOnly(const std::string& name, const uint8_t** data,
                         uint64_t* size) override;
  Status GetExecutablePath(std::string* path) override;
  UtcTime NowUtc() override;
  std::string LocaleName() override;
  // Records the sleep without sleeping.
  void SleepForMilliseconds(int milliseconds) override;
  void YieldProcessor() override;
  int ProcessId() override;
  uint64_t RandomNumber() override;
  // Only recorded: the double's own SetStopRequest stands for a signal.
  void CatchStopRequests() override {}
  int StopRequest() override { return stop_request_; }
  void RequestStop() override {
    if (stop_request_ == 0) stop_request_ = 2;  // as an interrupt
  }
  void StartDetachedThread(std::function<void()> work,
                           ThreadPriority priority) override;
  void AwaitDetachedThreads(int milliseconds) override {
    base_->AwaitDetachedThreads(milliseconds);
  }
  int ProcessorCount() override { return processors_; }
  // Real threads of the real Env.
  void RunOnThreads(int count, const std::function<void(int)>& work) override {
    base_->RunOnThreads(count, work);
  }
  std::string ErrorText(int system_code) override;
  void SetLastSystemError(int system_code) override;

 private:
  struct CuedAction {
    EnvOp op;
    std::string name_part;
    std::function<void()> action;
  };

  struct ActiveFault {
    Fault fault;
    int pass_left;
    bool spent;  // a once fault that has failed its call
  };

  Env* base_;
  mutable std::mutex mutex_;
  std::vector<EnvCall> calls_;
  std::vector<ActiveFault> faults_;
  std::optional<uint64_t> free_bytes_;
  std::optional<UtcTime> now_;
  std::optional<std::string> locale_;
  std::atomic<int> stop_request_{0};
  int processors_ = 1;
  std::vector<uint64_t> random_numbers_;
  std::vector<CuedAction> cued_;
};

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_TEST_ENV_H_
