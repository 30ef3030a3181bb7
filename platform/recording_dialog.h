// A Dialog for tests: keeps every call, in order, as a line of text, and
// answers the folder browser from a script.
#ifndef DELTAUP_PLATFORM_RECORDING_DIALOG_H_
#define DELTAUP_PLATFORM_RECORDING_DIALOG_H_

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog.h"

namespace deltaup {

// Calls are recorded one line each, texts in UTF-8 between quotes:
//   caption "Done"
//   icon 1234 bytes
//   button-text 1005 "Update"
//   enable 1005 off
//   range 1006 0..145
//   position 1000 40
//   box error none "Error" "[Init]:\n\nICON not Found.\n"
//   box information dialog "Done" "Ok\t1/1\n..."
//   browse "Please locate Game.exe." -> "/games/demo"
//   browse "Please locate Game.exe." -> cancel
//   label 1008 "File 1 of 2"
//   folder-refusal "This folder does not contain Game.exe"
//   ask-stop "Demo" "Stop the update? ..." "Stop"/"Continue" -> stop
// Unlike a screen, it keeps every bar position, not only the latest.
// Message boxes are closed by the user at once.
class RecordingDialog : public Dialog {
 public:
  // The next browser not yet answered returns folder; nullopt cancels it.
  // A browser opened after the scripted answers run out is cancelled.
  void AnswerBrowser(std::optional<std::string> folder);
  void ClearCalls();
  // The answer AskToStop gives from now on (at first: go on).
  void AnswerStopQuestion(bool stop);
  // Runs while AskToStop asks, before it answers: what the run does while
  // the user reads the question.
  void WhileAsking(std::function<void()> work);

  std::vector<std::string> calls() const;

  void SetCaption(std::u16string_view text) override;
  void SetIcon(const uint8_t* png, size_t size) override;
  void SetButtonText(ControlId button, std::u16string_view text) override;
  void SetButtonEnabled(ControlId button, bool enabled) override;
  void SetBarRange(ControlId bar, int minimum, int maximum) override;
  void SetBarPosition(ControlId bar, int position) override;
  void ShowMessageBox(std::u16string_view caption, std::u16string_view text,
                      MessageBoxKind kind, MessageBoxOwner owner) override;
  void ShowNotice(std::u16string_view text) override;
  std::optional<std::string> BrowseInstallFolder(
      std::u16string_view title, std::u16string_view base_file) override;
  void SetLabelText(ControlId label, std::u16string_view text) override;
  bool AskToStop(std::u16string_view caption, std::u16string_view question,
                 std::u16string_view stop, std::u16string_view go_on) override;
  void SetFolderRefusal(std::u16string_view text) override;

 private:
  void Record(std::string line);

  mutable std::mutex mutex_;  // the run thread records while a test may read
  std::vector<std::string> calls_;
  std::deque<std::optional<std::string>> browser_answers_;
  bool stop_answer_ = false;
  std::function<void()> while_asking_;
};

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_RECORDING_DIALOG_H_
