// The Env of the Linux edition, over POSIX calls.
#ifndef DELTAUP_PLATFORM_ENV_LINUX_H_
#define DELTAUP_PLATFORM_ENV_LINUX_H_

#include <string>

#include "platform/env.h"
#include "platform/parked_threads.h"

namespace deltaup {

// Keeps memory the process frees for its next use instead of handing it
// back to the system at once: a patch run allocates and frees the same
// large buffers for every file, and each fresh page costs a fault. Call
// once, before any thread starts.
void KeepFreedMemoryForReuse();

// Maps an errno value to a Status (0 gives an ok Status).
Status StatusFromErrno(int error_number);

class LinuxEnv : public Env {
 public:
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
  void SleepForMilliseconds(int milliseconds) override;
  void YieldProcessor() override;
  int ProcessId() override;
  uint64_t RandomNumber() override;
  void CatchStopRequests() override;
  int StopRequest() override;
  void RequestStop() override;
  void StartDetachedThread(std::function<void()> work,
                           ThreadPriority priority) override;
  int ProcessorCount() override;
  void RunOnThreads(int count, const std::function<void(int)>& work) override;
  std::string ErrorText(int system_code) override;
  void SetLastSystemError(int system_code) override;

 private:
  ParkedThreads parked_;
};

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_ENV_LINUX_H_
