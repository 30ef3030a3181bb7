// apply_delta_patch: reads a delta, opens the source and the output, and lets
// the delta library build and verify the output through the handles.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "delta/delta_file.h"
#include "delta/diagnostics.h"

namespace {

struct PatchCommand {
  DeltaPatch* patch = nullptr;
  DeltaFileHandle* output = nullptr;
  DeltaFileHandle* source = nullptr;
};

// The output is written through a descriptor of the command's own, which
// it closes when it finishes.
int start_output(PatchCommand* command, int fd, const char* output_path) {
  command->output = open_write_handle(fd, output_path);
  if (command->output == nullptr) {
    close(fd);
    return -2;
  }
  if ((command->patch->flags & TO_COMPRESSED_FLAG) && compress_output(command->output) < 0)
    return -3;
  return 0;
}

int open_output(PatchCommand* command, const char* output_path) {
  int fd = open(output_path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    delta_error("open %s failed: %s\n", output_path, g_strerror(errno));
    return -2;
  }
  return start_output(command, fd, output_path);
}

int use_output(PatchCommand* command, int output_fd, const char* output_path) {
  int fd = fcntl(output_fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    delta_error("dup %s failed: %s\n", output_path, g_strerror(errno));
    return -2;
  }
  return start_output(command, fd, output_path);
}

// source_fd < 0: the source is opened by its name.
int open_source(PatchCommand* command, int source_fd, const char* source_path) {
  XdeltaSourceInfo* from = command->patch->from_source;
  gboolean compressed = FALSE;
  command->source = source_fd >= 0 ? open_source_handle_fd(source_fd, source_path, &compressed)
                                   : open_source_handle(source_path, &compressed);
  if (command->source == nullptr) return -4;
  gboolean expected = (command->patch->flags & FROM_COMPRESSED_FLAG) != 0;
  if (compressed != expected)
    delta_error("warning: expected %scompressed from file (%s)\n", expected ? "" : "un",
                source_path);
  from->in = as_file_handle(command->source);
  if (handle_length(as_file_handle(command->source)) != static_cast<gssize>(from->len)) {
    delta_error("expected from file (%s) of %slength %d bytes\n", source_path,
                compressed ? "uncompressed " : "", static_cast<int>(from->len));
    return -5;
  }
  return 0;
}

int run_library(PatchCommand* command) {
  DeltaPatch* patch = command->patch;
  progress_total = patch->control->to_len;
  progress_done = 0;
  if (patch->data_source != nullptr) patch->data_source->in = as_file_handle(patch->delta_in);
  return xdp_apply_delta(patch->control, as_file_handle(command->output)) ? 0 : -6;
}

int clean_up(PatchCommand* command, int result) {
  DeltaPatch* patch = command->patch;
  if (command->source != nullptr) release_read_handle(command->source);
  release_read_handle(patch->delta_in);
  if (command->output != nullptr && !finish_write(command->output)) result = -7;
  // The library's records point at the handles; the cache goes with the
  // source handle, which is the only paged handle a control can name.
  free_handle(command->source);
  free_handle(patch->delta_in);
  g_free(command->output);
  free_delta_patch(patch);
  return result;
}

int run_command(PatchCommand* command, int source_fd, const char* source_path,
                const char* output_path, int result) {
  DeltaPatch* patch = command->patch;
  g_free(patch->from_name);
  g_free(patch->to_name);
  patch->from_name = g_strdup(source_path);
  patch->to_name = g_strdup(output_path);
  if (result == 0 && patch->from_source != nullptr)
    result = open_source(command, source_fd, source_path);
  if (result == 0) result = run_library(command);
  return clean_up(command, result);
}

}  // namespace

int apply_delta_patch(const char* delta_path, const char* source_path,
                      const char* output_path) {
  PatchCommand command;
  command.patch = read_delta_patch_to_apply(delta_path);
  if (command.patch == nullptr) return -1;
  return run_command(&command, -1, source_path, output_path,
                     open_output(&command, output_path));
}

int apply_delta_patch_fds(const DeltaPatchFiles* files) {
  PatchCommand command;
  command.patch = read_delta_patch_to_apply_fd(files->delta_fd, files->delta_name);
  if (command.patch == nullptr) return -1;
  if (files->source_fd < 0 && command.patch->from_source != nullptr) {
    delta_error("%s: the delta needs a source file and none was given\n", files->delta_name);
    return clean_up(&command, -4);
  }
  return run_command(&command, files->source_fd, files->source_name, files->output_name,
                     use_output(&command, files->output_fd, files->output_name));
}

int apply_delta_patch_fds(const DeltaPatchFiles* files, const DeltaApplySettings* settings) {
  set_progress_hook(settings->progress_hook, settings->progress_user);
  set_durable_output(settings->durable_output);
  return apply_delta_patch_fds(files);
}
