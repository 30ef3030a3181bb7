// The Dialog over the GTK main window. Calls may come from any thread; each
// reaches the widgets on the GTK thread through the main loop.
#ifndef DELTAUP_PLATFORM_GTK_GTK_MAIN_DIALOG_H_
#define DELTAUP_PLATFORM_GTK_GTK_MAIN_DIALOG_H_

#include <atomic>
#include <mutex>

#include "platform/dialog.h"
#include "platform/gtk/bar_model.h"
#include "platform/gtk/main_thread_bridge.h"
#include "platform/gtk/main_window.h"

namespace deltaup {

// Bars are redrawn at most this often, whatever the rate of positions.
constexpr guint kBarRedrawMilliseconds = 40;

class GtkMainDialog : public Dialog {
 public:
  // Made on the GTK thread, which it binds to.
  GtkMainDialog();

  const MainWindow& window() const { return window_; }
  // The state last asked for a button, from whichever thread: a click that
  // arrives after the button was disabled, before its widget shows it, is
  // dropped by this.
  bool IsButtonEnabled(ControlId button) const;
  // Shows the latest bar positions now (GTK thread).
  void RedrawBars();
  // Ends every hand-over: waiting callers return (a browser as cancelled)
  // and later calls do nothing, so the window may then be destroyed. A run
  // thread may still hold the dialog, so the object itself must outlive
  // every call. GTK thread.
  void Close();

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
  // GTK thread only: the close box's question, in a loop of its own.
  bool AskToStop(std::u16string_view caption, std::u16string_view question,
                 std::u16string_view stop, std::u16string_view go_on) override;
  void SetFolderRefusal(std::u16string_view text) override;

 private:
  struct Bars {
    BarModel total;
    BarModel file;
  };
  static gboolean OnRedrawTimer(gpointer self);
  // Changes the model of a bar and makes sure a redraw follows.
  template <typename Change>
  void ChangeBar(ControlId bar, Change change);

  std::mutex notices_mutex_;
  std::u16string notices_;  // for the next box the dialog owns
  std::string folder_refusal_;  // under notices_mutex_, UTF-8
  MainThreadBridge bridge_;
  MainWindow window_;
  std::atomic<bool> update_enabled_{true};
  std::atomic<bool> exit_enabled_{true};
  std::mutex bars_mutex_;
  Bars bars_;
  bool closed_ = false;     // under bars_mutex_
  guint redraw_timer_ = 0;  // under bars_mutex_: a redraw is pending
};

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_GTK_GTK_MAIN_DIALOG_H_
