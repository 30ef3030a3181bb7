/*
 * Carries calls made on other threads over to the window's widgets, which only the GTK thread
 * touches. Texts and button states are copied and posted through the bridge; bar positions go into
 * models under a mutex, and a timer draws the latest ones. Message boxes and the folder browser go
 * through RunAndWait, which holds the caller until the user answers or Close releases it.
 * AskToStop alone skips the bridge, so it belongs on the GTK thread.
 */
#include "platform/gtk/gtk_main_dialog.h"

#include <memory>
#include <utility>
#include <vector>

#include "platform/gtk/folder_browser.h"
#include "platform/gtk/message_box.h"
#include "platform/text_encoding.h"

namespace deltaup {

GtkMainDialog::GtkMainDialog() : window_(BuildMainWindow()) {}

// Answers from the flags, which SetButtonEnabled changes before it posts, so it can be ahead of
// what the widget shows.
bool GtkMainDialog::IsButtonEnabled(ControlId button) const {
  switch (button) {
    case ControlId::IDC_UPDATE: return update_enabled_;
    case ControlId::IDC_EXIT: return exit_enabled_;
    default: return false;
  }
}

// Marks the bars closed and removes the timer under one lock, so no ChangeBar can start another
// afterwards. The host calls this both after the loop and on destruction; the zeroed id keeps the
// timer from being removed twice.
void GtkMainDialog::Close() {
  {
    std::lock_guard<std::mutex> lock(bars_mutex_);
    closed_ = true;
    if (redraw_timer_ != 0) g_source_remove(redraw_timer_);
    redraw_timer_ = 0;
  }
  bridge_.Close();
}

void GtkMainDialog::SetCaption(std::u16string_view text) {
  // The text is converted here, not in the task: the view may point at storage that is gone by the
  // time the task runs.
  bridge_.Post([this, caption = Utf16ToUtf8(text)] {
    gtk_window_set_title(GTK_WINDOW(window_.window), caption.c_str());
  });
}

void GtkMainDialog::SetIcon(const uint8_t* png, size_t size) {
  bridge_.Post([this, bytes = std::vector<uint8_t>(png, png + size)] {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    // A damaged image leaves the window without an icon.
    if (gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      // The loader owns this pixbuf; the window takes its own reference, so the loader can be
      // released below.
      GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader);
      gtk_window_set_icon(GTK_WINDOW(window_.window), icon);
      // The boxes and the browser show it too.
      gtk_window_set_default_icon(icon);
    } else {
      // A loader has to be closed before its last reference goes, also when the write failed.
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
  });
}

void GtkMainDialog::SetButtonText(ControlId button, std::u16string_view text) {
  bridge_.Post([this, button, label = Utf16ToUtf8(text)] {
    GtkWidget* widget = window_.Control(button);
    if (widget != nullptr && GTK_IS_BUTTON(widget)) {
      gtk_button_set_label(GTK_BUTTON(widget), label.c_str());
    }
  });
}

void GtkMainDialog::SetButtonEnabled(ControlId button, bool enabled) {
  if (button == ControlId::IDC_UPDATE) update_enabled_ = enabled;
  if (button == ControlId::IDC_EXIT) exit_enabled_ = enabled;
  bridge_.Post([this, button, enabled] {
    GtkWidget* widget = window_.Control(button);
    if (widget != nullptr && GTK_IS_BUTTON(widget)) {
      gtk_widget_set_sensitive(widget, enabled);
    }
  });
}

// Runs change on the bar's model with bars_mutex_ held, so change must be short and must not come
// back here or call RedrawBars. An id that is no bar, or a call after Close, changes nothing and
// starts no timer.
template <typename Change>
void GtkMainDialog::ChangeBar(ControlId bar, Change change) {
  std::lock_guard<std::mutex> lock(bars_mutex_);
  if (closed_) return;
  if (bar == ControlId::IDC_TOTAL_PROGRESS) {
    change(bars_.total);
  } else if (bar == ControlId::IDC_FILE_PROGRESS) {
    change(bars_.file);
  } else {
    return;
  }
  // One redraw pending at a time: positions set meanwhile are only kept.
  if (redraw_timer_ == 0) {
    // May be called from any thread; the callback runs in the default main loop. The id is stored
    // under the lock, so a timer that fires at once cannot clear it before it is written.
    redraw_timer_ = g_timeout_add(kBarRedrawMilliseconds, &GtkMainDialog::OnRedrawTimer, this);
  }
}

void GtkMainDialog::SetBarRange(ControlId bar, int minimum, int maximum) {
  ChangeBar(bar, [=](BarModel& model) { model.SetRange(minimum, maximum); });
}

void GtkMainDialog::SetBarPosition(ControlId bar, int position) {
  ChangeBar(bar, [=](BarModel& model) { model.SetPosition(position); });
}

gboolean GtkMainDialog::OnRedrawTimer(gpointer self) {
  auto* dialog = static_cast<GtkMainDialog*>(self);
  {
    std::lock_guard<std::mutex> lock(dialog->bars_mutex_);
    // Cleared before the models are read: a position set from here on starts a new timer. Cleared
    // after drawing, a position set in between would find a timer pending and never be drawn.
    dialog->redraw_timer_ = 0;
  }
  dialog->RedrawBars();
  return G_SOURCE_REMOVE;
}

void GtkMainDialog::RedrawBars() {
  double total = 0;
  double file = 0;
  {
    std::lock_guard<std::mutex> lock(bars_mutex_);
    if (closed_) return;
    // Copied under the lock and drawn after it, so a thread that sets positions never waits for
    // GTK.
    total = bars_.total.Fraction();
    file = bars_.file.Fraction();
  }
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(window_.total_bar), total);
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(window_.file_bar), file);
}

void GtkMainDialog::ShowNotice(std::u16string_view text) {
  std::lock_guard<std::mutex> lock(notices_mutex_);
  // Each notice starts its own line after the box's text: "Done" and the notice "A" are shown as
  // "Done", then "A" below it.
  notices_ += u"\n";
  notices_ += text;
}

void GtkMainDialog::ShowMessageBox(std::u16string_view caption,
                               std::u16string_view text, MessageBoxKind kind,
                               MessageBoxOwner owner) {
  std::u16string shown(text);
  // Only a box owned by the dialog takes the gathered notices, and clearing them means each is
  // shown once; a box without an owner leaves them for later.
  if (owner == MessageBoxOwner::kDialog) {
    std::lock_guard<std::mutex> lock(notices_mutex_);
    shown += notices_;
    notices_.clear();
  }
  bridge_.RunAndWait([this, caption = Utf16ToUtf8(caption),
                      text = Utf16ToUtf8(shown), kind, owner](MainThreadBridge::Finish finish) {
    RedrawBars();  // the box is shown over the bars' final state
    GtkWindow* parent =
        owner == MessageBoxOwner::kDialog ? GTK_WINDOW(window_.window) : nullptr;
    OpenMessageBox(parent, caption, text, kind, std::move(finish));
  });
}

void GtkMainDialog::SetLabelText(ControlId label, std::u16string_view text) {
  bridge_.Post([this, label, line = Utf16ToUtf8(text)] {
    GtkWidget* widget = window_.Control(label);
    if (widget != nullptr && GTK_IS_LABEL(widget)) {
      gtk_label_set_text(GTK_LABEL(widget), line.c_str());
    }
  });
}

bool GtkMainDialog::AskToStop(std::u16string_view caption, std::u16string_view question,
                              std::u16string_view stop, std::u16string_view go_on) {
  return AskQuestion(GTK_WINDOW(window_.window), Utf16ToUtf8(caption), Utf16ToUtf8(question),
                     Utf16ToUtf8(stop), Utf16ToUtf8(go_on));
}

void GtkMainDialog::SetFolderRefusal(std::u16string_view text) {
  std::lock_guard<std::mutex> lock(notices_mutex_);
  folder_refusal_ = Utf16ToUtf8(text);
}

std::optional<std::string> GtkMainDialog::BrowseInstallFolder(
    std::u16string_view title, std::u16string_view base_file) {
  std::string refusal;
  {
    // Held just for the copy: the browser may stay open for long, and ShowNotice and
    // SetFolderRefusal need the same mutex.
    std::lock_guard<std::mutex> lock(notices_mutex_);
    refusal = folder_refusal_;
  }
  // The answer outlives this call when the dialog closes first.
  auto answer = std::make_shared<std::optional<std::string>>();
  const bool answered = bridge_.RunAndWait(
      [this, answer, title = Utf16ToUtf8(title), refusal = std::move(refusal),
       base = std::u16string(base_file)](MainThreadBridge::Finish finish) {
        OpenFolderBrowser(GTK_WINDOW(window_.window), title, base, refusal,
                          [answer, finish](std::optional<std::string> folder) {
                            *answer = std::move(folder);
                            // Called after the answer is stored, since it lets the waiting thread
                            // go on and read it.
                            finish();
                          });
      });
  // The dialog closed first. The answer is not read here, because the browser's callback may still
  // write it.
  if (!answered) return std::nullopt;
  return *answer;
}

}  // namespace deltaup
