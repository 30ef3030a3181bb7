// The delta driver over our own backend (delta/portable/): one ApplyContext
// per call, reading and writing the step's open files, so that applies on
// several threads share nothing.
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "delta/portable/portable_apply.h"
#include "engine/delta_driver.h"

namespace deltaup {
namespace {

// A durable output is synced after every this many bytes, so that a disk
// that caches writes stores them while the output is still being built.
// Over the first kShortSyncsBytes the stretches are short (a sync still
// running takes the next requests with it), so that a file of a few MB is
// mostly stored before its final sync; after them 8 MiB, which kept the
// disk busy beside a 143 MB apply and left its final sync a few MB (32 MiB
// left it 50 ms; 2 to 16 MiB measured alike).
const uint64_t kShortSyncBytes = 1u << 20;
const uint64_t kShortSyncsBytes = 16u << 20;
const uint64_t kSyncBytes = 8u << 20;
// Writes are gathered into blocks this large: one system call each.
const size_t kWriteBlockBytes = 1u << 20;

class FileSource final : public ByteSource {
 public:
  FileSource(OpenFile& file, uint64_t size) : file_(file), size_(size) {}

  uint64_t Size() const override { return size_; }
  // Nothing is asked of the file at or past its end.
  size_t ReadAt(uint64_t offset, uint8_t* bytes, size_t count) override {
    if (offset >= size_) return 0;
    if (count > size_ - offset) count = static_cast<size_t>(size_ - offset);
    size_t done = 0;
    while (done < count) {
      size_t got = 0;
      const Status status = file_.ReadAt(offset + done, bytes + done, count - done, &got);
      if (!status.ok()) {
        error_ = status.system_code() != 0 ? status.system_code() : kUnknownError;
        break;
      }
      if (got == 0) break;
      done += got;
    }
    return done;
  }
  bool Failed() const override { return error_ != 0; }
  std::string FailureText() const override { return ErrorText(error_); }
  // Mapped on the first call, where the platform can map the file.
  const uint8_t* View() override {
    if (!view_asked_ && size_ > 0) file_.MapReadOnly(size_, &mapped_);
    view_asked_ = true;
    return mapped_ != nullptr ? mapped_->data() : nullptr;
  }
  bool ViewIntact() override {
    if (mapped_ == nullptr || mapped_->Intact()) return true;
    error_ = ENODATA;  // bytes the file no longer holds
    return false;
  }

 private:
  static const int kUnknownError = 5;  // EIO's number, for a failure without one
  OpenFile& file_;
  uint64_t size_;
  int error_ = 0;
  bool view_asked_ = false;
  std::unique_ptr<MappedBytes> mapped_;
};

// Writes in blocks; a durable output is synced by a thread of its own
// after each stretch (kShortSyncBytes, later kSyncBytes), so that the
// disk stores the output while it is still being built and written, and
// the step's final sync finds little left.
class FileSink final : public ByteSink {
 public:
  FileSink(OpenFile& file, bool durable) : file_(file), durable_(durable) {}
  ~FileSink() override { StopSyncing(); }

  bool Write(const uint8_t* bytes, size_t count) override {
    if (Failed()) return false;
    if (block_.size() + count > kWriteBlockBytes && !Flush()) return false;
    if (count >= kWriteBlockBytes) return Append(bytes, count);
    if (block_.capacity() == 0) block_.reserve(kWriteBlockBytes);
    block_.insert(block_.end(), bytes, bytes + count);
    return true;
  }
  bool Finish() override {
    const bool flushed = !Failed() && Flush();
    StopSyncing();
    return flushed && !Failed();
  }
  std::string FailureText() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return ErrorText(error_);
  }

 private:
  bool Failed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_ != 0;
  }
  void Fail(const Status& status) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_ == 0) error_ = status.system_code() != 0 ? status.system_code() : 5;  // EIO
  }
  bool Flush() {
    if (block_.empty()) return true;
    const bool appended = Append(block_.data(), block_.size());
    block_.clear();
    return appended;
  }
  bool Append(const uint8_t* bytes, size_t count) {
    const Status status = file_.Append(bytes, count);
    if (!status.ok()) {
      Fail(status);
      return false;
    }
    unsynced_ += count;
    appended_ += count;
    const uint64_t stretch = appended_ <= kShortSyncsBytes ? kShortSyncBytes : kSyncBytes;
    if (durable_ && unsynced_ >= stretch) {
      unsynced_ = 0;
      RequestSync();
    }
    return true;
  }
  void RequestSync() {
    std::lock_guard<std::mutex> lock(mutex_);
    sync_wanted_ = true;
    if (!syncer_.joinable()) syncer_ = std::thread(&FileSink::SyncLoop, this);
    changed_.notify_all();
  }
  void SyncLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return sync_wanted_ || stopping_; });
      // A sync asked for is made before the thread stops, so that its
      // failure is the apply's whenever it comes.
      if (!sync_wanted_) return;
      sync_wanted_ = false;
      lock.unlock();
      const Status status = file_.Sync();
      if (!status.ok()) Fail(status);
      lock.lock();
    }
  }
  void StopSyncing() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (syncer_.joinable()) syncer_.join();
  }

  OpenFile& file_;
  bool durable_;
  std::vector<uint8_t> block_;
  uint64_t unsynced_ = 0;
  uint64_t appended_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int error_ = 0;
  bool sync_wanted_ = false;
  bool stopping_ = false;
  std::thread syncer_;
};

std::unique_ptr<ByteSource> OpenInput(ApplyContext& context, OpenFile& file,
                                      const std::string& name) {
  uint64_t size = 0;
  const Status status = file.Size(&size);
  if (!status.ok()) {
    context.Report("stat " + name + " failed: " + ErrorText(status.system_code()) + "\n");
    return nullptr;
  }
  return std::unique_ptr<ByteSource>(new FileSource(file, size));
}

class StepFiles final : public DeltaFiles {
 public:
  StepFiles(const DeltaApplyFiles& files, bool durable) : files_(files), durable_(durable) {}

  std::unique_ptr<ByteSource> OpenDelta(ApplyContext& context) override {
    return OpenInput(context, files_.delta, files_.delta_name);
  }
  std::unique_ptr<ByteSink> CreateOutput(ApplyContext&) override {
    return std::unique_ptr<ByteSink>(new FileSink(files_.output, durable_));
  }
  std::unique_ptr<ByteSource> OpenSource(ApplyContext& context) override {
    if (files_.source == nullptr) {
      context.Report(files_.delta_name + ": the delta needs a source file and none was given\n");
      return nullptr;
    }
    return OpenInput(context, *files_.source, files_.source_name);
  }

 private:
  const DeltaApplyFiles& files_;
  bool durable_;
};

void ForwardProgress(void* user, uint32_t done, uint32_t total) {
  static_cast<ProgressSink*>(user)->Progress(done, total);
}

class PortablePrepared final : public PreparedDelta {
 public:
  PortablePrepared(const uint8_t* delta, size_t length) : ahead(delta, length) {}
  PatchReadAhead ahead;
};

class PortableDriver final : public DeltaDriver {
 public:
  int Init() override { return 0; }
  int ApplyDeltaPatch(const DeltaApplyFiles& files, const DeltaApplyOptions& options) override {
    ApplyContext context(files.delta_name, files.source_name, files.output_name);
    context.SetDeveloperMode(DeveloperModeRequested());
    if (options.progress != nullptr) context.SetProgress(ForwardProgress, options.progress);
    StepFiles step_files(files, options.durable_output);
    auto* prepared = dynamic_cast<PortablePrepared*>(options.prepared);
    return static_cast<int>(ApplyDelta(context, step_files, prepared ? &prepared->ahead : nullptr));
  }
  std::unique_ptr<PreparedDelta> Prepare(const uint8_t* delta, size_t length) override {
    return std::unique_ptr<PreparedDelta>(new PortablePrepared(delta, length));
  }
  void PrintLastSystemError() override { PrintLastErrorText(); }
};

}  // namespace

DeltaDriver& PortableDeltaDriver() {
  static PortableDriver driver;
  return driver;
}

}  // namespace deltaup
