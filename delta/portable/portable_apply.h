// The portable delta backend: applies an xdelta 1.1 delta with only the C++
// standard library, zlib and an MD5, through the caller's byte sources and
// sinks, with the exit values and the "XDelta: ..." texts of the Linux
// driver (delta/delta.h). All state of an apply lives in its ApplyContext,
// so applies in different contexts may run at once.
#ifndef DELTAUP_DELTA_PORTABLE_PORTABLE_APPLY_H_
#define DELTAUP_DELTA_PORTABLE_PORTABLE_APPLY_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "delta/apply_result.h"
#include "delta/portable/byte_io.h"

namespace deltaup {

// Receives each report as the line printed, ending in "\n": "XDelta: "
// and the text, or for an event in developer mode its source file and line.
typedef void (*ReportLine)(void* user, const std::string& line);

class ApplyContext;

// What the apply opens, given by the caller: each opener returns null after
// reporting why (through the context's Report), with the driver's texts.
class DeltaFiles {
 public:
  virtual ~DeltaFiles() = default;
  virtual std::unique_ptr<ByteSource> OpenDelta(ApplyContext& context) = 0;
  virtual std::unique_ptr<ByteSink> CreateOutput(ApplyContext& context) = 0;
  virtual std::unique_ptr<ByteSource> OpenSource(ApplyContext& context) = 0;
};

class ApplyContext {
 public:
  // The names are those the reports quote (the paths as given).
  ApplyContext(std::string delta_name, std::string source_name, std::string output_name);

  void SetProgress(ApplyProgress progress, void* user) {
    progress_ = progress;
    progress_user_ = user;
  }
  // Without one, reports go to standard error as "XDelta: <line>".
  void SetReport(ReportLine report, void* user) {
    report_ = report;
    report_user_ = user;
  }

  // In developer mode (EDSIO_DEVEL set, for the library backend) events are
  // printed after the source file and line that raised them, not the tag.
  void SetDeveloperMode(bool developer_mode) { developer_mode_ = developer_mode; }

  // A line of text (ending in "\n").
  void Report(const std::string& text);
  // An event's message (no "\n"), raised at file and line: the library's
  // own place for the events it raises, so that both backends print alike.
  void ReportEvent(const char* file, int line, const std::string& message);
  void Progress(uint32_t count);
  // While held, reports and progress wait, in their order, for Release,
  // which gives them (give) or drops them.
  void Hold() { holding_ = true; }
  void Release(bool give);
  void SetProgressTotal(uint32_t total) {
    progress_total_ = total;
    progress_done_ = 0;
  }

  const std::string& delta_name() const { return delta_name_; }
  const std::string& source_name() const { return source_name_; }
  const std::string& output_name() const { return output_name_; }

 private:
  // A held report line, or progress when line is empty.
  struct Held {
    std::string line;
    uint32_t progress = 0;
  };
  void Emit(const std::string& line);

  std::string delta_name_;
  std::string source_name_;
  std::string output_name_;
  ApplyProgress progress_ = nullptr;
  void* progress_user_ = nullptr;
  uint32_t progress_done_ = 0;
  uint32_t progress_total_ = 0;
  ReportLine report_ = nullptr;
  void* report_user_ = nullptr;
  bool developer_mode_ = false;
  bool holding_ = false;
  std::vector<Held> held_;
};

// A delta's reading (its header and control, the copies planned) begun
// from its bytes in memory on a thread of its own, so that it overlaps the
// caller's other work before the apply. An apply of a delta of the same
// length takes it in place of reading its own, when the reading succeeded
// without a report; otherwise the apply reads the delta itself and reports
// as ever. The bytes must outlive it; destroying it ends the reading at its
// next read of them.
class PatchReadAhead {
 public:
  // after_batch, when given, is called on the reading's thread after each
  // batch of instructions read (a test holds the reading there).
  PatchReadAhead(const uint8_t* bytes, size_t length,
                 std::function<void()> after_batch = nullptr);
  ~PatchReadAhead();
  PatchReadAhead(const PatchReadAhead&) = delete;
  PatchReadAhead& operator=(const PatchReadAhead&) = delete;

  struct Reading;
  // Waits until the reading has read the control's fields before its
  // instructions; the reading then, to follow as it goes on (an apply's
  // copies may begin before its end, into an output a failed apply's
  // caller drops). Null when it is of another length, taken, or ended.
  Reading* Follow(uint64_t length);
  // Waits for the reading; null when it failed, reported anything, is of
  // another length or was taken already.
  std::unique_ptr<Reading> Take(uint64_t length);

 private:
  std::atomic<bool> cancel_{false};
  std::unique_ptr<Reading> reading_;
  std::thread thread_;
};

delta::Result ApplyDelta(ApplyContext& context, DeltaFiles& files, PatchReadAhead* ahead = nullptr);

// The same over files named by paths, through standard streams, in
// developer mode when EDSIO_DEVEL is set.
delta::Result PortableApplyDeltaPatch(const char* delta_path, const char* source_path,
                               const char* output_path);
delta::Result PortableApplyDeltaPatch(ApplyContext& context);

// The system's text for an error number, as the reports quote it.
std::string ErrorText(int error_number);

// Whether events are to be printed in developer mode: EDSIO_DEVEL is set
// (looked up at each apply; the library looks once, at its first event).
bool DeveloperModeRequested();

// Prints the text of the calling thread's last system error (errno on
// Linux, GetLastError on Windows) on standard output as one line; nothing
// when there is none or the system has no text for it.
void PrintLastErrorText();

}  // namespace deltaup

#endif  // DELTAUP_DELTA_PORTABLE_PORTABLE_APPLY_H_
