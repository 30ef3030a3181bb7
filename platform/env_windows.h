// The Env of the Windows edition, over the wide-character Win32 API. Names
// are UTF-8 inside the program and converted at each call, so folders with
// any characters work; "/" and "\" both separate components.
#ifndef DELTAUP_PLATFORM_ENV_WINDOWS_H_
#define DELTAUP_PLATFORM_ENV_WINDOWS_H_

#include <mutex>
#include <string>
#include <vector>

#include "platform/env.h"

namespace deltaup {

class WindowsEnv : public Env {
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
  // The abbreviated name of the user's interface language ("DEU", "JPN").
  std::string LocaleName() override;
  void SleepForMilliseconds(int milliseconds) override;
  void YieldProcessor() override;
  int ProcessId() override;
  uint64_t RandomNumber() override;
  // Ctrl-C, Ctrl-Break, a closed console window, a log-off or a shut-down.
  void CatchStopRequests() override;
  int StopRequest() override;
  void RequestStop() override;
  void StartDetachedThread(std::function<void()> work,
                           ThreadPriority priority) override;
  // Under Wine a process ended while one of its threads was ending has
  // died of a segmentation fault now and then, its work all done.
  void AwaitDetachedThreads(int milliseconds) override;
  int ProcessorCount() override;
  void RunOnThreads(int count, const std::function<void(int)>& work) override;
  std::string ErrorText(int system_code) override;
  void SetLastSystemError(int system_code) override;

 private:
  std::mutex detached_mutex_;
  // The detached threads' handles (HANDLEs), until seen ended.
  std::vector<void*> detached_;
};

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_ENV_WINDOWS_H_
