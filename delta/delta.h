// The delta driver's entry points for the rest of the program: applying an
// xdelta 1.1 delta file, writing one, and the hooks and diagnostics around
// them. Each apply keeps its state to itself, but the delta library's calls
// of applies on several threads at once must be serialized: give them one
// library lock (DeltaApplySettings).
#ifndef DELTAUP_DELTA_DELTA_H_
#define DELTAUP_DELTA_DELTA_H_

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace deltaup::delta {

// Called for every plain write into a delta's output with the bytes written
// so far (never above total) and the expected output length; user is the
// pointer given with the hook.
using DeltaProgressHook = void (*)(void* user, uint32_t done, uint32_t total);

// Installs the library's event watcher, its initialisation and the log
// handler, once per process. Returns 0, or -1 when the library cannot start.
int InitDeltaDriver();

// How one apply reports and writes.
struct DeltaApplySettings {
  DeltaProgressHook progress_hook;  // none when null
  void* progress_user;
  // The plain output is made durable while it is written, for a caller
  // that syncs it once it is complete.
  bool durable_output;
  // Held around the apply's calls into the delta library when set: those
  // of applies on other threads must not run at once (delta/apply_context.h).
  std::mutex* library_lock;
};

// Applies the delta at delta_path to source_path, writing output_path, with
// settings (none: no progress, nothing made durable).
// Returns 0 when the output was written and verified (length and MD5), or
// (the values of delta/apply_result.h)
//  -1 delta unreadable, -2 output cannot be created, -3 gzip output cannot
//  be set up, -4 source cannot be opened, -5 source length differs,
//  -6 the library failed to build or verify the output,
//  -7 the output cannot be flushed and closed.
// Every failure has been printed as "XDelta: ..." lines on standard error.
int ApplyDeltaPatch(const char* delta_path, const char* source_path, const char* output_path,
                    const DeltaApplySettings* settings = nullptr);

// The files of one apply, opened by the caller, who keeps and closes them:
// the delta and the source for reading, the output new and empty for
// writing. Only the command's own duplicates are read and written, the
// source at its own offsets, so the caller may read it meanwhile with
// pread. The names are for messages.
struct DeltaPatchFiles {
  int delta_fd;
  int source_fd;
  int output_fd;
  const char* delta_name;
  const char* source_name;
  const char* output_name;
};

// ApplyDeltaPatch over descriptors: the same results and messages,
// nothing opened by name (but a gzip source's expanded copy). A source_fd
// of -1 means there is none: a delta that names a source then fails (-4).
int ApplyDeltaPatchFds(const DeltaPatchFiles* files, const DeltaApplySettings* settings = nullptr);

// Prints the text of the last system error (errno) on standard output;
// prints nothing when there is none.
void PrintLastSystemError();

// What WriteDeltaPatch learnt about the delta it wrote.
struct DeltaWriteInfo {
  uint32_t from_crc;  // CRC-32 (zlib's values) of the from file as stored, never expanded
  uint32_t from_length;
  uint32_t to_length;
  uint32_t instruction_count;
  uint32_t delta_length;  // bytes of the delta file
  uint8_t to_md5[16];
};

// The generator of a delta: our own (the default), or the delta library's,
// kept for comparison.
enum class DeltaGeneratorKind { Own, Library };

// Makes a delta from from_path to to_path with the generator given and
// writes it to delta_path in the "%XDZ004%" container with both segments
// gzip-compressed; from_name and to_name go into its header. Returns 0 on
// success; otherwise the reason has been printed and no file is left at
// delta_path. info may be null.
int WriteDeltaPatch(const char* from_path, const char* to_path, const char* delta_path,
                    const char* from_name, const char* to_name, DeltaWriteInfo* info,
                    DeltaGeneratorKind generator = DeltaGeneratorKind::Own);

// The same for several deltas at once: delta/delta_jobs.h.

}  // namespace deltaup::delta

#endif  // DELTAUP_DELTA_DELTA_H_
