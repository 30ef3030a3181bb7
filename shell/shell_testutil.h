// Helpers shared by the shell's tests: patch records made by the delta
// writer, a patcher's resources, and a dialog host that clicks for the user.
#ifndef DELTAUP_SHELL_SHELL_TESTUTIL_H_
#define DELTAUP_SHELL_SHELL_TESTUTIL_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/dialog_host.h"
#include "platform/recording_dialog.h"
#include "shell/payload_writer.h"

namespace deltaup {

// The record that turns old_bytes into new_bytes at path ("\" between
// components), made with write_delta_patch; empty when that fails.
std::vector<uint8_t> MakeRecord(const std::string& old_bytes,
                                const std::string& new_bytes,
                                const std::string& path);

// The smallest bytes the patcher takes for an icon: a PNG signature.
std::vector<uint8_t> TinyPng();

// A patcher's resources: title and base file (each given CR LF), the
// records by resource name, and the icon.
std::vector<PayloadResource> PatcherResources(
    const std::string& title, const std::string& base_file,
    const std::map<std::string, std::vector<uint8_t>>& records);

// A host over a RecordingDialog that plays a user: in RunModal it inits the
// dialog, clicks update `runs` times (each after the run before has ended)
// and then exit.
class ClickingHost : public DialogHost {
 public:
  explicit ClickingHost(int runs) : runs_(runs) {}
  RecordingDialog recording;

  int RunModal(DialogEvents& events) override;
  void EndDialog(int code) override { end_code_ = code; }
  Dialog& dialog() override { return recording; }
  // Set by the test before RunModal: waits until the current run is over.
  std::function<void()> wait_for_run;

 private:
  int runs_;
  int end_code_ = -2;  // RunModal's result when exit never ended it
};

}  // namespace deltaup

#endif  // DELTAUP_SHELL_SHELL_TESTUTIL_H_
