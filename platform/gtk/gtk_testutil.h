// Helpers for tests that drive the GTK dialog host from a script thread
// while RunModal runs the GTK thread's loop.
#ifndef DELTAUP_PLATFORM_GTK_GTK_TESTUTIL_H_
#define DELTAUP_PLATFORM_GTK_GTK_TESTUTIL_H_

#include <gtk/gtk.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/dialog_host.h"

namespace deltaup {

// The visible top-level window of that widget name, or null (GTK thread).
GtkWidget* FindVisibleWindow(const char* name);
// The widget of that name at or below root, internal children included.
GtkWidget* FindNamedWidget(GtkWidget* root, const char* name);

// Runs work on the GTK thread and waits for it (script thread).
void OnGtkThread(const std::function<void()>& work);
// Checks condition on the GTK thread until it holds, for a few seconds at
// most; false when it never did (script thread).
bool WaitOnGtk(const std::function<bool()>& condition);

// Events that start a script thread as soon as the dialog is dressed. When
// the script returns (or fails an assertion), the dialog is ended with
// kScriptEnded unless a click on exit already ended it.
constexpr int kScriptEnded = 77;
class ScriptedEvents : public DialogEvents {
 public:
  using Script = std::function<void(DialogHost& host, Dialog& dialog)>;
  ScriptedEvents(DialogHost& host, Script script);
  ~ScriptedEvents() override;  // joins the script
  void Join();

  int update_clicks() const { return update_clicks_; }
  int exit_clicks() const { return exit_clicks_; }
  int close_clicks() const { return close_clicks_; }

  void OnInitDialog(Dialog& dialog) override;
  void OnUpdateClicked() override { ++update_clicks_; }
  // Exit ends the dialog with 0, as the patcher does.
  void OnExitClicked() override;
  // Only counted: the window stays.
  void OnCloseClicked() override { ++close_clicks_; }

 private:
  DialogHost& host_;
  Script script_;
  std::thread thread_;
  std::atomic<int> update_clicks_{0};
  std::atomic<int> exit_clicks_{0};
  std::atomic<int> close_clicks_{0};
};

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_GTK_GTK_TESTUTIL_H_
