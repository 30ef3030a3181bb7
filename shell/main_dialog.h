// The main dialog's logic: it dresses the dialog, starts a patch run on its
// own thread when update is clicked, and ends the dialog on exit.
#ifndef DELTAUP_SHELL_MAIN_DIALOG_H_
#define DELTAUP_SHELL_MAIN_DIALOG_H_

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/dialog_host.h"
#include "shell/byte_span.h"
#include "shell/patch_run.h"

namespace deltaup {

class MainDialog : public DialogEvents {
 public:
  // Everything given outlives the dialog and any run it starts.
  MainDialog(Env& env, DialogHost& host, const PatchCatalogue& catalogue,
             ByteSpan icon, ResourceReader& resources, ReportLog& log);

  // Caption = the title, the icon, the two button texts; the line above
  // the bars, and what the browser says of a wrong folder.
  void OnInitDialog(Dialog& dialog) override;
  // Starts a run thread at below-normal priority, unless a run is already
  // in progress (from the click until the thread ends). A run interrupted
  // by a stop request ends the dialog too.
  void OnUpdateClicked() override;
  void OnExitClicked() override;
  // Idle, as exit. During a run, asks whether to stop it; stopping is a
  // stop request, after which the run ends safely and the dialog with it.
  void OnCloseClicked() override;

  // Waits until no run is in progress, then gives the outcome of the last
  // run that ended; nothing when none was started.
  std::optional<RunOutcome> WaitForLastRun();
  // The outcome of the last run that ended, without waiting; nothing while
  // a run is in progress or before any.
  std::optional<RunOutcome> LastEndedRun();

 private:
  // Shared with the run thread, which may outlive a click's caller.
  struct RunState {
    std::mutex mutex;
    std::condition_variable ended;
    bool running = false;
    bool close_asked = false;  // the dialog ends with the run
    bool asking = false;       // the stop question is open
    std::optional<RunOutcome> last;
  };

  Env& env_;
  DialogHost& host_;
  const PatchCatalogue& catalogue_;
  ByteSpan icon_;
  ResourceReader& resources_;
  ReportLog& log_;
  std::shared_ptr<RunState> state_ = std::make_shared<RunState>();
};

}  // namespace deltaup

#endif  // DELTAUP_SHELL_MAIN_DIALOG_H_
