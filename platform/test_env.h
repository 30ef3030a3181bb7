// A test double for Env: it passes every call on to a real Env, records the
// calls in order, and can fail any of them or report a chosen free-space
// figure, time or locale instead.
#ifndef DELTAUP_PLATFORM_TEST_ENV_H_
#define DELTAUP_PLATFORM_TEST_ENV_H_

#include <cstdint>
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
};

const char* EnvOpName(EnvOp op);

struct EnvCall {
  EnvOp op;
  std::string name;  // the file the call is about, or "" (for kSleep and
                     // kSetLastSystemError the number, in decimal)
};

class TestEnv : public Env {
 public:
  explicit TestEnv(Env* base) : base_(base) {}

  // Makes matching calls fail with status: calls of op whose file name
  // contains name_part, after the first `after` such calls have gone
  // through. Faults stay until ClearFaults.
  void FailCalls(EnvOp op, Status status, const std::string& name_part = "",
                 int after = 0);
  void ClearFaults();

  void SetFreeBytes(uint64_t bytes) { free_bytes_ = bytes; }
  void SetNowUtc(const UtcTime& time) { now_ = time; }
  void SetLocaleName(const std::string& name) { locale_ = name; }

  std::vector<EnvCall> Calls() const;
  int CallCount(EnvOp op) const;
  // The calls that create, change or remove a file.
  std::vector<EnvCall> FileChanges() const;
  void ClearCalls();

  // Records a call and tells whether a fault fails it; used by the file
  // objects the double hands out too.
  bool Fails(EnvOp op, const std::string& name, Status* status);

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
  void StartDetachedThread(std::function<void()> work,
                           ThreadPriority priority) override;
  std::string ErrorText(int system_code) override;
  void SetLastSystemError(int system_code) override;

 private:
  struct Fault {
    EnvOp op;
    Status status;
    std::string name_part;
    int pass_left;
  };

  Env* base_;
  mutable std::mutex mutex_;
  std::vector<EnvCall> calls_;
  std::vector<Fault> faults_;
  std::optional<uint64_t> free_bytes_;
  std::optional<UtcTime> now_;
  std::optional<std::string> locale_;
};

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_TEST_ENV_H_
