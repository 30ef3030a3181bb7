// The patch command: reads a delta, opens the source and the output, and
// lets the delta library build and verify the output through the handles.
#include "delta/patch_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "delta/delta_file.h"
#include "delta/diagnostics.h"

namespace deltaup::delta {
namespace {

// One object serves one apply: ReadDelta must succeed first, because the other steps look into
// patch_, and then CleanUp ends the work once, either directly or as the last step of Run. There
// is no destructor to release anything, so a path that leaves after a successful ReadDelta has to
// go through CleanUp.
class PatchCommand {
 public:
  explicit PatchCommand(ApplyContext* context) : context_(*context) {}

  // Reads the delta; false after printing why.
  bool ReadDelta(const char* delta_path) {
    patch_ = ReadDeltaPatchToApply(&context_, delta_path);
    return patch_ != nullptr;
  }
  bool ReadDelta(int delta_fd, const char* delta_name) {
    patch_ = ReadDeltaPatchToApplyFd(&context_, delta_fd, delta_name);
    return patch_ != nullptr;
  }
  bool NeedsSource() const { return patch_->from_source != nullptr; }

  Result CreateOutput(const char* output_path) {
    // This runs before the source is opened, so an existing output is already emptied when the
    // source turns out wrong. O_NOFOLLOW makes the open fail when the last part of the path is a
    // symbolic link, which leaves the link's target untouched.
    int fd = open(output_path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      DeltaError("open %s failed: %s\n", output_path, g_strerror(errno));
      return Result::OutputNotCreated;
    }
    return StartOutput(fd, output_path);
  }
  Result UseOutput(int output_fd, const char* output_path) {
    // Closing the duplicate later leaves the caller's output_fd open. The two share one file
    // offset, and unlike CreateOutput nothing is truncated here.
    int fd = fcntl(output_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      DeltaError("dup %s failed: %s\n", output_path, g_strerror(errno));
      return Result::OutputNotCreated;
    }
    return StartOutput(fd, output_path);
  }

  // Applies the delta to the source (source_fd < 0: opened by its name)
  // after result, the output's, and releases everything.
  Result Run(int source_fd, const char* source_path, const char* output_path, Result result) {
    g_free(patch_->from_name);
    g_free(patch_->to_name);
    patch_->from_name = g_strdup(source_path);
    patch_->to_name = g_strdup(output_path);
    // Each step runs only while the result is still Applied, so an output that failed to open
    // skips both the source and the library, yet CleanUp runs in every case.
    if (result == Result::Applied && NeedsSource()) result = OpenSource(source_fd, source_path);
    if (result == Result::Applied) result = RunLibrary();
    return CleanUp(result);
  }

  Result CleanUp(Result result) {
    if (source_ != nullptr) ReleaseReadHandle(source_);
    ReleaseReadHandle(patch_->delta_in);
    // A failed close replaces whatever result came before: an apply that ended in ApplyFailed on a
    // full disk is reported as OutputNotClosed. output_ is null when the output never opened, and
    // the result then stays as it was.
    if (output_ != nullptr && !FinishWrite(output_)) result = Result::OutputNotClosed;
    // The library's records point at the handles; the cache goes with the
    // source handle, which is the only paged handle a control can name.
    FreeHandle(source_);
    FreeHandle(patch_->delta_in);
    g_free(output_);
    FreeDeltaPatch(patch_);
    return result;
  }

 private:
  // The output is written through a descriptor of the command's own, which
  // it closes when it finishes.
  Result StartOutput(int fd, const char* output_path) {
    output_ = OpenWriteHandle(&context_, fd, output_path);
    // Without a handle nothing else would close fd, so it is closed here. Once output_ is set,
    // later failures leave the closing to CleanUp.
    if (output_ == nullptr) {
      close(fd);
      return Result::OutputNotCreated;
    }
    if ((patch_->flags & kToCompressedFlag) && CompressOutput(output_) < 0)
      return Result::GzipOutputFailed;
    return Result::Applied;
  }

  Result OpenSource(int source_fd, const char* source_path) {
    XdeltaSourceInfo* from = patch_->from_source;
    gboolean compressed = FALSE;
    source_ = source_fd >= 0 ? OpenSourceHandleFd(&context_, source_fd, source_path, &compressed)
                             : OpenSourceHandle(&context_, source_path, &compressed);
    if (source_ == nullptr) return Result::SourceNotOpened;
    gboolean expected = (patch_->flags & kFromCompressedFlag) != 0;
    // A mismatch alone is no failure; the length check below decides whether the source fits.
    if (compressed != expected)
      DeltaError("warning: expected %scompressed from file (%s)\n", expected ? "" : "un",
                 source_path);
    from->in = AsFileHandle(source_);
    // For a gzip source the length is that of the expanded bytes: 20004 bytes against an expected
    // 20000 end the apply here, before the library is called.
    if (HandleLength(AsFileHandle(source_)) != static_cast<gssize>(from->len)) {
      DeltaError("expected from file (%s) of %slength %d bytes\n", source_path,
                 compressed ? "uncompressed " : "", static_cast<int>(from->len));
      return Result::SourceLengthDiffers;
    }
    return Result::Applied;
  }

  Result RunLibrary() {
    context_.progress_total = patch_->control->to_len;
    context_.progress_done = 0;
    if (patch_->data_source != nullptr) patch_->data_source->in = AsFileHandle(patch_->delta_in);
    LibraryCall call(&context_);
    return xdp_apply_delta(patch_->control, AsFileHandle(output_)) ? Result::Applied
                                                                   : Result::ApplyFailed;
  }

  ApplyContext& context_;
  DeltaPatch* patch_ = nullptr;
  DeltaWriteHandle* output_ = nullptr;
  DeltaSourceHandle* source_ = nullptr;
};

ApplyContext ContextOf(const DeltaApplySettings* settings) {
  ApplyContext context;
  if (settings == nullptr) return context;
  context.progress_hook = settings->progress_hook;
  context.progress_user = settings->progress_user;
  context.durable_output = settings->durable_output;
  context.library_lock = settings->library_lock;
  return context;
}

}  // namespace

Result ApplyInContext(ApplyContext* context, const char* delta_path, const char* source_path,
                      const char* output_path) {
  PatchCommand command(context);
  if (!command.ReadDelta(delta_path)) return Result::DeltaUnreadable;
  // The last argument is evaluated before Run starts, so the order is delta, output, source. The
  // -1 makes OpenSource use the path.
  return command.Run(-1, source_path, output_path, command.CreateOutput(output_path));
}

Result ApplyInContext(ApplyContext* context, const DeltaPatchFiles& files) {
  PatchCommand command(context);
  if (!command.ReadDelta(files.delta_fd, files.delta_name)) return Result::DeltaUnreadable;
  // A missing source is accepted when the delta copies nothing from an old file. The test comes
  // before UseOutput, so on this path only the delta has been opened and CleanUp is enough.
  if (files.source_fd < 0 && command.NeedsSource()) {
    DeltaError("%s: the delta needs a source file and none was given\n", files.delta_name);
    return command.CleanUp(Result::SourceNotOpened);
  }
  return command.Run(files.source_fd, files.source_name, files.output_name,
                     command.UseOutput(files.output_fd, files.output_name));
}

int ApplyDeltaPatch(const char* delta_path, const char* source_path, const char* output_path,
                    const DeltaApplySettings* settings) {
  ApplyContext context = ContextOf(settings);
  return static_cast<int>(ApplyInContext(&context, delta_path, source_path, output_path));
}

int ApplyDeltaPatchFds(const DeltaPatchFiles* files, const DeltaApplySettings* settings) {
  ApplyContext context = ContextOf(settings);
  return static_cast<int>(ApplyInContext(&context, *files));
}

}  // namespace deltaup::delta
