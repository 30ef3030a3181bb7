#include "shell/main_dialog.h"

#include <utility>

#include "shell/added_texts.h"
#include "shell/main_dialog_run_view.h"
#include "shell/main_dialog_texts.h"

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
  dialog.SetLabelText(
      ControlId::IDC_INTRO_LINE,
      FormatIntroLine(texts, catalogue_.title, static_cast<int32_t>(catalogue_.names.size())));
  dialog.SetFolderRefusal(FormatAddedText(texts, TextWrongFolder, catalogue_.base_file));
}

void MainDialog::OnUpdateClicked() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // A second click before the buttons go off would start a second run
    // over the same process-wide progress state.
    if (state_->running) return;
    state_->running = true;
  }
  env_.StartDetachedThread(
      [state = state_, &env = env_, &host = host_, &catalogue = catalogue_,
       &resources = resources_, &log = log_] {
        // All-or-nothing runs over the files three times: check, stage,
        // put in place.
        const int passes = catalogue.update_mode == UpdateMode::kAllOrNothing ? 3 : 1;
        RunView view(host.dialog(), log.texts(), passes);
        const PatchRunContext context{env, view, catalogue, resources, log};
        const RunOutcome outcome = PatchRunThread(context);
        // The dialog is ended before the run counts as over, so that a
        // waiter on the run finds it ended; a close asked in between ends
        // it after.
        bool end = outcome.stop_signal != 0;
        {
          std::lock_guard<std::mutex> lock(state->mutex);
          end = end || state->close_asked;
        }
        if (end) host.EndDialog(0);
        bool late = false;
        {
          std::lock_guard<std::mutex> lock(state->mutex);
          late = state->close_asked && !end;
          state->last = outcome;
          state->running = false;
          state->ended.notify_all();
        }
        if (late) host.EndDialog(0);
      },
      ThreadPriority::kBelowNormal);
}

void MainDialog::OnExitClicked() { host_.EndDialog(0); }

void MainDialog::OnCloseClicked() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->running) {
      host_.EndDialog(0);
      return;
    }
    if (state_->asking) return;  // a second close while the question is open
    state_->asking = true;
  }
  const MessageTable& texts = log_.texts();
  const AddedTextTable& added = AddedTextsFor(texts);
  const bool all_or_nothing = catalogue_.update_mode == UpdateMode::kAllOrNothing;
  const bool stop = host_.dialog().AskToStop(
      catalogue_.title, added[all_or_nothing ? TextStopQuestionAllOrNothing : TextStopQuestion],
      added[TextStop], added[TextContinue]);
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->asking = false;
  if (!stop) return;
  if (!state_->running) {
    host_.EndDialog(0);  // the run ended while the user was asked
    return;
  }
  state_->close_asked = true;
  env_.RequestStop();
}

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
