#include "platform/gtk/gtk_dialog_host.h"

#include <gtk/gtk.h>

#include <utility>
#include <vector>

#include "platform/gtk/gtk_main_dialog.h"

namespace deltaup {
namespace {

// A dialog outlives its host, since a detached run thread may still call it:
// it is kept here, reachable, for the life of the process. Hosts are made on
// the GTK thread only.
GtkMainDialog* KeepForTheProcess(std::unique_ptr<GtkMainDialog> dialog) {
  static auto* const kept = new std::vector<std::unique_ptr<GtkMainDialog>>;
  kept->push_back(std::move(dialog));
  return kept->back().get();
}

class GtkDialogHost : public DialogHost {
 public:
  GtkDialogHost() : dialog_(KeepForTheProcess(std::make_unique<GtkMainDialog>())) {
    g_signal_connect(dialog_->window().update_button, "clicked",
                     G_CALLBACK(&GtkDialogHost::OnUpdate), this);
    g_signal_connect(dialog_->window().exit_button, "clicked",
                     G_CALLBACK(&GtkDialogHost::OnExit), this);
    g_signal_connect(dialog_->window().window, "delete-event",
                     G_CALLBACK(&GtkDialogHost::OnClose), this);
  }

  // The dialog object stays: after Close every call on it does nothing.
  ~GtkDialogHost() override {
    dialog_->Close();
    gtk_widget_destroy(dialog_->window().window);
  }

  int RunModal(DialogEvents& events) override {
    events_ = &events;
    events.OnInitDialog(*dialog_);
    GtkWindow* window = GTK_WINDOW(dialog_->window().window);
    gtk_widget_show(GTK_WIDGET(window));
    gtk_window_set_focus(window, nullptr);  // no control has the focus at first
    loop_ = g_main_loop_new(nullptr, FALSE);
    if (!ended_) g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    loop_ = nullptr;
    events_ = nullptr;
    gtk_widget_hide(GTK_WIDGET(window));
    dialog_->Close();  // a run thread still waiting gets its answer
    return code_;
  }

  void EndDialog(int code) override {
    code_ = code;
    ended_ = true;
    if (loop_ != nullptr) g_main_loop_quit(loop_);
  }

  Dialog& dialog() override { return *dialog_; }

 private:
  // GTK delivers no click to an insensitive button; the check also drops
  // one that comes after the logic disabled the button but before its
  // widget shows it.
  static void OnUpdate(GtkButton*, gpointer self) {
    auto* host = static_cast<GtkDialogHost*>(self);
    if (host->events_ != nullptr &&
        host->dialog_->IsButtonEnabled(ControlId::IDC_UPDATE)) {
      host->events_->OnUpdateClicked();
    }
  }

  static void OnExit(GtkButton*, gpointer self) {
    auto* host = static_cast<GtkDialogHost*>(self);
    if (host->events_ != nullptr &&
        host->dialog_->IsButtonEnabled(ControlId::IDC_EXIT)) {
      host->events_->OnExitClicked();
    }
  }

  // The window stays; the logic decides what the close box does.
  static gboolean OnClose(GtkWidget*, GdkEvent*, gpointer self) {
    auto* host = static_cast<GtkDialogHost*>(self);
    if (host->events_ != nullptr) host->events_->OnCloseClicked();
    return TRUE;
  }

  GtkMainDialog* const dialog_;
  DialogEvents* events_ = nullptr;
  GMainLoop* loop_ = nullptr;
  int code_ = 0;
  bool ended_ = false;  // EndDialog may come before the loop runs
};

}  // namespace

std::unique_ptr<DialogHost> OpenGtkDialogHost(int* argc, char*** argv) {
  if (!gtk_init_check(argc, argv)) return nullptr;
  return std::make_unique<GtkDialogHost>();
}

}  // namespace deltaup
