// The patcher's dialog on a text console: the title, the folder prompt, two
// progress bars, message boxes as printed text. There is no button to
// click: the console clicks update at once and exit when the run is over.
#ifndef DELTAUP_PLATFORM_CONSOLE_DIALOG_H_
#define DELTAUP_PLATFORM_CONSOLE_DIALOG_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/dialog.h"
#include "platform/dialog_host.h"
#include "platform/env.h"

namespace deltaup {

class ConsoleDialog : public Dialog, public DialogHost {
 public:
  // Its own texts, in the user's language; "%1" is the folder, "%2" the
  // base file (platform/placeholder_text.h).
  struct Texts {
    std::string folder_refused = "%1 does not hold %2; nothing was changed.";
    std::string not_install_folder = "%1 does not hold %2.";
    std::string no_folder_given = "No folder was given; nothing was changed.";
  };

  struct Options {
    std::istream* input = nullptr;   // typed folders, one a line
    std::ostream* output = nullptr;  // title, prompts, bars, summary
    std::ostream* errors = nullptr;  // error boxes, a refused --folder
    // The output is a terminal: two bars redrawn in place. Otherwise one
    // line per record.
    bool terminal = false;
    // Taken instead of asking; a folder without the base file ends the run.
    std::optional<std::string> folder;
    NativeFileCheck is_readable_file;
    // A steady clock in milliseconds, which paces the per-file bar.
    std::function<int64_t()> now_milliseconds;
    // What a leading "~" of a typed or given folder stands for.
    std::string home_folder;
    Texts texts;
  };

  // The per-file bar is redrawn at most this often.
  static constexpr int64_t kRedrawMilliseconds = 50;

  explicit ConsoleDialog(Options options);

  // Dialog; the calls come from the run thread.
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
  // IDC_RUN_PASS: named before each record's count from now on.
  void SetLabelText(ControlId label, std::u16string_view text) override;

  // DialogHost: init, a click on update, and a click on exit once the run
  // has given the buttons back or ended without a folder.
  int RunModal(DialogEvents& events) override;
  void EndDialog(int code) override;
  Dialog& dialog() override { return *this; }

 private:
  struct Bar {
    int minimum = 0;
    int maximum = 100;
    int position = 0;
  };

  Bar* FindBar(ControlId bar);
  std::optional<std::string> AskForFolder(std::u16string_view title,
                                          std::u16string_view base_file);
  std::optional<std::string> InstallFolderOf(const std::string& typed,
                                             std::u16string_view base_file);
  void EndRun();
  // Caller holds mutex_.
  void DrawBars();
  void LeaveBars();

  Options options_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Bar total_;
  Bar file_;
  std::u16string caption_;
  std::string pass_;  // with a blank after it, when a pass is named
  bool run_active_ = false;  // the run holds the buttons
  bool run_over_ = false;
  bool ended_ = false;
  int end_code_ = 0;
  bool bars_drawn_ = false;
  int64_t last_draw_ = 0;
  int line_printed_for_ = -1;  // the overall position of the last record line
};

// Over the process's standard streams; bars when standard output is a
// terminal. The base file is checked through env.
std::unique_ptr<ConsoleDialog> OpenConsoleDialogHost(
    Env& env, std::optional<std::string> folder,
    ConsoleDialog::Texts texts = ConsoleDialog::Texts());

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_CONSOLE_DIALOG_H_
