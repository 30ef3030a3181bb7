// The dialog as a run in the window sees it: every call goes through to the
// window, and the overall bar's positions also become the "File i of N"
// label under the bars. In all-or-nothing mode the bar runs three times
// over the files (check, stage, put in place): the label then names the
// pass too ("Checking: File 1 of 3"), and the pass alone goes to
// IDC_RUN_PASS, where the console shows it.
#ifndef DELTAUP_SHELL_MAIN_DIALOG_RUN_VIEW_H_
#define DELTAUP_SHELL_MAIN_DIALOG_RUN_VIEW_H_

#include <mutex>

#include "platform/dialog.h"
#include "shell/message_tables.h"

namespace deltaup {

class RunView : public Dialog {
 public:
  // passes: how many times the bar's range goes over the files.
  RunView(Dialog& window, const MessageTable& texts, int passes);

  void SetCaption(std::u16string_view text) override { window_.SetCaption(text); }
  void SetIcon(const uint8_t* png, size_t size) override { window_.SetIcon(png, size); }
  void SetButtonText(ControlId button, std::u16string_view text) override {
    window_.SetButtonText(button, text);
  }
  void SetButtonEnabled(ControlId button, bool enabled) override {
    window_.SetButtonEnabled(button, enabled);
  }
  void SetBarRange(ControlId bar, int minimum, int maximum) override;
  void SetBarPosition(ControlId bar, int position) override;
  void ShowMessageBox(std::u16string_view caption, std::u16string_view text,
                      MessageBoxKind kind, MessageBoxOwner owner) override {
    window_.ShowMessageBox(caption, text, kind, owner);
  }
  void ShowNotice(std::u16string_view text) override { window_.ShowNotice(text); }
  void SetLabelText(ControlId label, std::u16string_view text) override {
    window_.SetLabelText(label, text);
  }
  bool AskToStop(std::u16string_view caption, std::u16string_view question,
                 std::u16string_view stop, std::u16string_view go_on) override {
    return window_.AskToStop(caption, question, stop, go_on);
  }
  void SetFolderRefusal(std::u16string_view text) override { window_.SetFolderRefusal(text); }
  std::optional<std::string> BrowseInstallFolder(std::u16string_view title,
                                                 std::u16string_view base_file) override {
    return window_.BrowseInstallFolder(title, base_file);
  }

 private:
  Dialog& window_;
  const MessageTable& texts_;
  const int passes_;
  int files_ = 0;  // per pass
  int shown_ = -1;  // the file the label shows, 0 for none
  int pass_ = -1;   // the pass IDC_RUN_PASS names
};

}  // namespace deltaup

#endif  // DELTAUP_SHELL_MAIN_DIALOG_RUN_VIEW_H_
