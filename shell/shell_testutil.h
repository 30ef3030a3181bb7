// Helpers shared by the shell's tests: patch records made by the delta
// writer, a patcher's resources, and a dialog host that clicks for the user.
#ifndef DELTAUP_SHELL_SHELL_TESTUTIL_H_
#define DELTAUP_SHELL_SHELL_TESTUTIL_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine_testutil.h"
#include "platform/dialog_host.h"
#include "platform/system_env.h"
#include "platform/recording_dialog.h"
#include "platform/temp_folder.h"
#include "platform/test_env.h"
#include "shell/payload_writer.h"
#include "shell/report_error.h"
#include "shell/resource_store.h"

namespace deltaup {

// The smallest bytes the patcher takes for an icon: a PNG signature.
std::vector<uint8_t> TinyPng();

// A patcher's resources: title and base file (each given CR LF), the
// records by resource name, and the icon.
std::vector<PayloadResource> PatcherResources(
    const std::string& title, const std::string& base_file,
    const std::map<std::string, std::vector<uint8_t>>& records);

// The delta of a new file, from nothing to bytes, made by the delta writer.
std::vector<uint8_t> NewFileDelta(const std::string& bytes);

// A shell test's surroundings: an Env double over Linux with a fixed clock
// (7 February 2011, 14:07 UTC), a fresh current directory for the report and
// "Patch.Tmp", a recording dialog and a report log writing there.
class ShellTest : public ::testing::Test {
 protected:
  ShellTest();

  // A payload holding resources, kept in image_, parsed into store_.
  ByteSpan Image(const std::vector<PayloadResource>& resources);

  SystemEnv linux_env_;
  TestEnv env_;
  TempFolder work_;
  CurrentDirectory cwd_;
  RecordingDialog dialog_;
  ReportLog log_{env_, dialog_};
  std::vector<uint8_t> image_;
  ResourceStore store_;
};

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
