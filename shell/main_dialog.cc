#include "shell/main_dialog.h"

#include <utility>

namespace deltaup {

MainDialog::MainDialog(Env& env, DialogHost& host,
                       const PatchCatalogue& catalogue, ByteSpan icon,
                       ResourceReader& resources, ReportLog& log)
    : env_(env),
      host_(host),
      catalogue_(catalogue),
      icon_(icon),
      resources_(resources),
      log_(log) {}

void MainDialog::OnInitDialog(Dialog& dialog) {
  const MessageTable& texts = log_.texts();
  dialog.SetCaption(catalogue_.title);
  dialog.SetIcon(icon_.data, icon_.size);
  dialog.SetButtonText(ControlId::IDC_UPDATE, texts[TextUpdate]);
  dialog.SetButtonText(ControlId::IDC_EXIT, texts[TextExit]);
}

void MainDialog::OnUpdateClicked() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // A second click before the buttons go off would start a second run
    // over the same process-wide progress state.
    if (state_->running) return;
    state_->running = true;
  }
  const PatchRunContext context{env_, host_.dialog(), catalogue_, resources_,
                                log_};
  env_.StartDetachedThread(
      [context, state = state_, &host = host_] {
        const RunOutcome outcome = PatchRunThread(context);
        {
          std::lock_guard<std::mutex> lock(state->mutex);
          state->last = outcome;
          state->running = false;
          state->ended.notify_all();
        }
        if (outcome.stop_signal != 0) host.EndDialog(0);
      },
      ThreadPriority::kBelowNormal);
}

void MainDialog::OnExitClicked() { host_.EndDialog(0); }

std::optional<RunOutcome> MainDialog::WaitForLastRun() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->ended.wait(lock, [this] { return !state_->running; });
  return state_->last;
}

std::optional<RunOutcome> MainDialog::LastEndedRun() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->running) return std::nullopt;
  return state_->last;
}

}  // namespace deltaup
