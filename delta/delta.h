// The delta driver's entry points for the rest of the program: applying an
// xdelta 1.1 delta file, writing one, and the hooks and diagnostics around
// them. Everything here is used from one thread at a time.
#ifndef DELTAUP_DELTA_DELTA_H_
#define DELTAUP_DELTA_DELTA_H_

#include <cstddef>
#include <cstdint>

// Called for every plain write into a delta's output with the bytes written
// so far (never above total) and the expected output length; user is the
// pointer given with the hook.
typedef void (*DeltaProgressHook)(void* user, uint32_t done, uint32_t total);

// Installs the library's event watcher, its initialisation and the log
// handler, once per process. Returns 0, or -1 when the library cannot start.
int delta_driver_init();

// Stores the output progress hook, replacing any earlier one.
void set_progress_hook(DeltaProgressHook hook, void* user = nullptr);

// Whether later plain outputs are made durable while they are written, for a
// caller that syncs each output once it is complete (off until set).
void set_durable_output(bool durable);

// Applies the delta at delta_path to source_path, writing output_path.
// Returns 0 when the output was written and verified (length and MD5), or
//  -1 delta unreadable, -2 output cannot be created, -3 gzip output cannot
//  be set up, -4 source cannot be opened, -5 source length differs,
//  -6 the library failed to build or verify the output,
//  -7 the output cannot be flushed and closed.
// Every failure has been printed as "XDelta: ..." lines on standard error.
int apply_delta_patch(const char* delta_path, const char* source_path,
                      const char* output_path);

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

// apply_delta_patch over descriptors: the same results and messages,
// nothing opened by name (but a gzip source's expanded copy). A source_fd
// of -1 means there is none: a delta that names a source then fails (-4).
int apply_delta_patch_fds(const DeltaPatchFiles* files);

// How one apply reports and writes.
struct DeltaApplySettings {
  DeltaProgressHook progress_hook;  // none when null
  void* progress_user;
  bool durable_output;
};
int apply_delta_patch_fds(const DeltaPatchFiles* files, const DeltaApplySettings* settings);

// Prints the text of the last system error (errno) on standard output;
// prints nothing when there is none.
void print_last_system_error();

// What write_delta_patch learnt about the delta it wrote.
struct DeltaWriteInfo {
  uint32_t from_crc;  // CRC-32 (zlib's values) of the from file as stored, never expanded
  uint32_t from_length;
  uint32_t to_length;
  uint32_t instruction_count;
  uint32_t delta_length;  // bytes of the delta file
  uint8_t to_md5[16];
};

// The generator of the deltas written from here on: our own (the default),
// or the delta library's, kept for comparison.
enum DeltaGeneratorKind { OWN_GENERATOR, LIBRARY_GENERATOR };
void set_delta_generator(DeltaGeneratorKind kind);

// Makes a delta from from_path to to_path and writes it to delta_path in the
// "%XDZ004%" container with both segments gzip-compressed; from_name and
// to_name go into its header. Returns 0 on success; otherwise the reason has
// been printed and no file is left at delta_path. info may be null.
int write_delta_patch(const char* from_path, const char* to_path,
                      const char* delta_path, const char* from_name,
                      const char* to_name, DeltaWriteInfo* info);

// The same, in two halves, so that several deltas can be generated at once
// (each in its own process). start_delta_patch returns null after printing
// why; every started job must be finished, which waits for its delta. The
// paths and names must stay valid until then. A finished job's process may
// still be ending; wait_for_delta_processes waits for all of those.
struct DeltaJob;
DeltaJob* start_delta_patch(const char* from_path, const char* to_path,
                            const char* delta_path, const char* from_name,
                            const char* to_name);
int finish_delta_patch(DeltaJob* job, DeltaWriteInfo* info);

// Waits until the generation of one of count started jobs has ended and
// returns its index, so that finishing that job does not wait on the
// generation; returns -1 when the jobs cannot be waited for.
int wait_for_delta_patch(DeltaJob* const* jobs, size_t count);
void wait_for_delta_processes();

#endif  // DELTAUP_DELTA_DELTA_H_
