// The portable backend over files named by paths, through standard streams,
// with the Linux driver's texts for what cannot be opened.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "delta/portable/portable_apply.h"

namespace deltaup {

// Returned as a string because strerror may reuse its buffer on the next call.
std::string ErrorText(int error_number) { return std::strerror(error_number); }

// Being set is enough: an empty value turns developer mode on too.
bool DeveloperModeRequested() { return std::getenv("EDSIO_DEVEL") != nullptr; }

namespace {

// Offsets beyond 2 GiB: a long is 32 bits on Windows.
int SeekTo(std::FILE* file, uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET);
#else
  return std::fseek(file, static_cast<long>(offset), SEEK_SET);
#endif
}

// Owns the open stream. The size is fixed at opening: a read at or past it gives 0 bytes without
// counting as a failure, so callers tell an end from an error by Failed.
class FileSource : public ByteSource {
 public:
  FileSource(std::FILE* file, uint64_t size) : file_(file), size_(size) {}
  ~FileSource() override { std::fclose(file_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, uint8_t* bytes, size_t count) override {
    if (offset >= size_) return 0;
    // Reading on from where the last read ended needs no seek: 8 bytes read at 0 leave at_ at 8,
    // and a read at 8 goes straight to fread.
    if (offset != at_ && SeekTo(file_, offset) != 0) {
      failed_errno_ = errno;
      return 0;
    }
    // Cleared so that a number left by an earlier call is not taken for this read's.
    errno = 0;
    size_t got = std::fread(bytes, 1, count, file_);
    // A short count alone may just be the end of the file; only the stream's error flag makes it a
    // failure.
    if (got < count && std::ferror(file_)) failed_errno_ = errno;
    at_ = offset + got;
    return got;
  }
  bool Failed() const override { return failed_errno_ != 0; }
  std::string FailureText() const override { return ErrorText(failed_errno_); }

 private:
  std::FILE* file_;
  uint64_t size_;
  uint64_t at_ = 0;
  int failed_errno_ = 0;
};

class FileSink : public ByteSink {
 public:
  explicit FileSink(std::FILE* file) : file_(file) {}
  ~FileSink() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  bool Write(const uint8_t* bytes, size_t count) override {
    if (std::fwrite(bytes, 1, count, file_) == count) return true;
    errno_ = errno;
    return false;
  }
  // Closing flushes what the stream still buffers, so a full disk may show only here. file_ is
  // cleared first, or the destructor would close the stream a second time.
  bool Finish() override {
    std::FILE* file = file_;
    file_ = nullptr;
    // The stream is closed before errno_ is looked at, so it is released even after a failed
    // write, which still makes the finish fail.
    if (file != nullptr && std::fclose(file) == 0 && errno_ == 0) return true;
    // A failed write's number is kept in preference to the close's.
    if (errno_ == 0) errno_ = errno;
    return false;
  }
  std::string FailureText() const override { return ErrorText(errno_); }

 private:
  std::FILE* file_;
  int errno_ = 0;
};

// Opens an input as the driver does: a missing or unreadable one is an open
// failure, anything but a regular file is refused.
std::unique_ptr<ByteSource> OpenInput(ApplyContext& context, const std::string& path) {
  std::error_code error;
  std::filesystem::file_status status = std::filesystem::status(path, error);
  // A missing path, or one whose status cannot be had, passes on to fopen, whose errno gives the
  // report.
  if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    context.Report(path + " is not a regular file\n");
    return nullptr;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    context.Report("open " + path + " failed: " + ErrorText(errno) + "\n");
    return nullptr;
  }
  uint64_t size = std::filesystem::file_size(path, error);
  if (error) {
    context.Report("stat " + path + " failed: " + error.message() + "\n");
    // No FileSource owns the stream yet, so it is closed by hand.
    std::fclose(file);
    return nullptr;
  }
  return std::unique_ptr<ByteSource>(new FileSource(file, size));
}

class PathFiles : public DeltaFiles {
 public:
  std::unique_ptr<ByteSource> OpenDelta(ApplyContext& context) override {
    return OpenInput(context, context.delta_name());
  }
  std::unique_ptr<ByteSink> CreateOutput(ApplyContext& context) override {
    // An existing file is emptied at once. Applier opens the output before the old file, so this
    // happens even if the old file then cannot be opened.
    std::FILE* file = std::fopen(context.output_name().c_str(), "wb");
    if (file == nullptr) {
      context.Report("open " + context.output_name() + " failed: " + ErrorText(errno) + "\n");
      return nullptr;
    }
    return std::unique_ptr<ByteSink>(new FileSink(file));
  }
  std::unique_ptr<ByteSource> OpenSource(ApplyContext& context) override {
    return OpenInput(context, context.source_name());
  }
};

}  // namespace

delta::Result PortableApplyDeltaPatch(ApplyContext& context) {
  PathFiles files;
  return ApplyDelta(context, files);
}

delta::Result PortableApplyDeltaPatch(const char* delta_path, const char* source_path,
                               const char* output_path) {
  ApplyContext context(delta_path, source_path, output_path);
  // Set before the apply starts, since ReportEvent picks its form as each event is raised.
  context.SetDeveloperMode(DeveloperModeRequested());
  return PortableApplyDeltaPatch(context);
}

}  // namespace deltaup
