#include "platform/gtk/folder_browser.h"

#include <algorithm>
#include <utility>

#include "platform/dialog.h"
#include "platform/gtk/readable_file.h"

namespace deltaup {
namespace {

// Typing a path into the chooser's location entry changes what it would
// return without a signal, so the OK button is also checked on a timer.
constexpr guint kRecheckMilliseconds = 150;

struct Browser {
  GtkWidget* chooser;
  GtkWidget* reason;
  std::string refusal;
  std::u16string base_file;
  FolderChosen chosen;
  guint recheck = 0;
  std::optional<std::string> answer;
};

std::optional<std::string> CurrentChoice(GtkWidget* chooser) {
  gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
  if (name == nullptr) return std::nullopt;
  std::string folder(name);
  g_free(name);
  return folder;
}

bool IsAcceptable(const Browser& browser, const std::optional<std::string>& folder) {
  return folder && IsAcceptableInstallFolder(*folder, browser.base_file,
                                             IsReadableRegularFile);
}

// Nothing chosen yet is no wrong folder: the reason shows only for one.
void UpdateOk(Browser* browser) {
  const std::optional<std::string> choice = CurrentChoice(browser->chooser);
  const bool acceptable = IsAcceptable(*browser, choice);
  gtk_dialog_set_response_sensitive(GTK_DIALOG(browser->chooser), GTK_RESPONSE_ACCEPT,
                                    acceptable);
  const char* reason = acceptable || !choice ? "" : browser->refusal.c_str();
  if (g_strcmp0(gtk_label_get_text(GTK_LABEL(browser->reason)), reason) != 0) {
    gtk_label_set_text(GTK_LABEL(browser->reason), reason);
  }
}

void OnSelectionChanged(GtkFileChooser*, gpointer data) {
  UpdateOk(static_cast<Browser*>(data));
}

gboolean OnRecheck(gpointer data) {
  UpdateOk(static_cast<Browser*>(data));
  return G_SOURCE_CONTINUE;
}

void Finish(Browser* browser, std::optional<std::string> folder) {
  browser->answer = std::move(folder);
  gtk_widget_destroy(browser->chooser);
}

// The one place that answers: also when the chooser goes with its owner.
void OnDestroy(GtkWidget*, gpointer data) {
  auto* browser = static_cast<Browser*>(data);
  g_source_remove(browser->recheck);
  FolderChosen chosen = std::move(browser->chosen);
  std::optional<std::string> answer = std::move(browser->answer);
  delete browser;
  chosen(std::move(answer));
}

void OnResponse(GtkDialog*, gint response, gpointer data) {
  auto* browser = static_cast<Browser*>(data);
  if (response != GTK_RESPONSE_ACCEPT) {
    Finish(browser, std::nullopt);
    return;
  }
  // OK may have been pressed just before a change the timer has not seen.
  std::optional<std::string> folder = CurrentChoice(browser->chooser);
  if (!IsAcceptable(*browser, folder)) {
    UpdateOk(browser);
    return;
  }
  Finish(browser, std::move(folder));
}

// The chooser sizes itself for 45 lines of text, more than a small screen
// holds, and is placed for that size when shown: it is made smaller and
// centred on its owner again.
void FitAndCentre(GtkWindow* chooser, GtkWindow* owner) {
  const int width = 640;
  const int height = 440;
  gtk_window_resize(chooser, width, height);
  int x = 0;
  int y = 0;
  int owner_width = 0;
  int owner_height = 0;
  gtk_window_get_position(owner, &x, &y);
  gtk_window_get_size(owner, &owner_width, &owner_height);
  gtk_window_move(chooser, std::max(0, x + (owner_width - width) / 2),
                  std::max(0, y + (owner_height - height) / 2));
}

// The reason under the chooser, beside its disabled OK.
GtkWidget* NewReasonLabel() {
  GtkWidget* label = gtk_label_new("");
  gtk_widget_set_name(label, "deltaup-folder-reason");
  gtk_label_set_xalign(GTK_LABEL(label), 0.0);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_widget_show(label);
  return label;
}

}  // namespace

void OpenFolderBrowser(GtkWindow* owner, const std::string& title,
                       std::u16string_view base_file, const std::string& refusal,
                       FolderChosen chosen) {
  GtkWidget* chooser = gtk_file_chooser_dialog_new(
      title.c_str(), owner, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
      g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL,
      g_dgettext("gtk30", "_OK"), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_widget_set_name(chooser, "deltaup-folder-browser");
  gtk_widget_set_name(
      gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT),
      "deltaup-folder-ok");
  gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(chooser), TRUE);
  gtk_window_set_position(GTK_WINDOW(chooser), GTK_WIN_POS_CENTER_ON_PARENT);

  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
  // Where the patcher was started from: often the product's own folder.
  gchar* here = g_get_current_dir();
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), here);
  g_free(here);
  GtkWidget* reason = NewReasonLabel();
  gtk_file_chooser_set_extra_widget(GTK_FILE_CHOOSER(chooser), reason);

  auto* browser = new Browser{chooser, reason, refusal, std::u16string(base_file),
                              std::move(chosen), 0, std::nullopt};
  g_signal_connect(chooser, "selection-changed", G_CALLBACK(OnSelectionChanged),
                   browser);
  g_signal_connect(chooser, "current-folder-changed",
                   G_CALLBACK(OnSelectionChanged), browser);
  g_signal_connect(chooser, "response", G_CALLBACK(OnResponse), browser);
  g_signal_connect(chooser, "destroy", G_CALLBACK(OnDestroy), browser);
  browser->recheck = g_timeout_add(kRecheckMilliseconds, OnRecheck, browser);
  UpdateOk(browser);
  gtk_widget_show(chooser);
  FitAndCentre(GTK_WINDOW(chooser), owner);
}

}  // namespace deltaup
