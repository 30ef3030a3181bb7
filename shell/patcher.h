// The patcher program: start-up from its own resources, then the main
// dialog until the user leaves it.
#ifndef DELTAUP_SHELL_PATCHER_H_
#define DELTAUP_SHELL_PATCHER_H_

#include <optional>

#include "platform/dialog_host.h"
#include "platform/env.h"
#include "shell/byte_span.h"
#include "shell/main_dialog.h"
#include "shell/patch_catalogue.h"
#include "shell/report_error.h"
#include "shell/resource_reader.h"
#include "shell/resource_store.h"

namespace deltaup {

class Patcher {
 public:
  // image: the whole executable file, alive for the life of the process;
  // its resources are the payload at its end.
  Patcher(Env& env, DialogHost& host, ByteSpan image);
  // resources: found by other means (a Windows executable's own resource
  // section), everything they point at alive for the life of the process.
  Patcher(Env& env, DialogHost& host, ResourceStore resources);
  Patcher(const Patcher&) = delete;
  Patcher& operator=(const Patcher&) = delete;

  // Reads the catalogue, chooses the language from env's locale name and
  // checks that title, base file, records and icon are there. When any is
  // missing: one "Init" report entry and error box, and -1 without showing
  // the dialog. Otherwise shows the dialog until it ends, then 0.
  int Run();

  // See MainDialog::WaitForLastRun; nothing before Run has shown the dialog.
  std::optional<RunOutcome> WaitForLastRun();
  // See MainDialog::LastEndedRun.
  std::optional<RunOutcome> LastEndedRun();

 private:
  void TellDamagedPatcher();

  Env& env_;
  DialogHost& host_;
  ResourceStore store_;
  ReportLog log_;
  ResourceReader resources_;
  PatchCatalogue catalogue_;
  std::optional<MainDialog> main_dialog_;
};

// The exit status of a console run: 255 when start-up failed, 128 plus the
// signal when one interrupted the run, 3 when another run held the folder,
// 2 when no folder was chosen, 1 when any record failed, else 0 (all
// updated or skipped).
int ConsoleExitStatus(int startup_code,
                      const std::optional<RunOutcome>& last_run);

}  // namespace deltaup

#endif  // DELTAUP_SHELL_PATCHER_H_
