#include "platform/gtk/message_box.h"

#include <utility>

namespace deltaup {
namespace {

GtkDialogFlags FlagsFor(GtkWindow* owner) {
  return owner != nullptr ? GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT)
                          : GtkDialogFlags(0);
}

// The theme's message dialog shows no icon any more, so a box is built from
// its parts: the icon beside the text, the buttons under them.
// A warning's first paragraph is its primary sentence, in bold as the
// system's message dialogs show it; the label's text stays the same.
void SetPrimarySentence(GtkWidget* label, const std::string& text) {
  const size_t split = text.find("\n\n");
  if (split == std::string::npos) return;
  gchar* primary = g_markup_escape_text(text.c_str(), static_cast<gssize>(split));
  gchar* rest = g_markup_escape_text(text.c_str() + split, -1);
  gchar* markup = g_strconcat("<b>", primary, "</b>", rest, nullptr);
  gtk_label_set_markup(GTK_LABEL(label), markup);
  g_free(markup);
  g_free(rest);
  g_free(primary);
}

void FillBox(GtkWidget* box, GtkWindow* owner, const std::string& text, const char* icon_name,
             bool primary) {
  gtk_window_set_resizable(GTK_WINDOW(box), FALSE);
  gtk_window_set_type_hint(GTK_WINDOW(box), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_position(GTK_WINDOW(box), owner != nullptr
                                               ? GTK_WIN_POS_CENTER_ON_PARENT
                                               : GTK_WIN_POS_CENTER);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(row), 12);
  GtkWidget* icon = gtk_image_new_from_icon_name(icon_name, GTK_ICON_SIZE_DIALOG);
  gtk_widget_set_name(icon, "deltaup-message-icon");
  gtk_widget_set_valign(icon, GTK_ALIGN_START);
  GtkWidget* label = gtk_label_new(text.c_str());
  if (primary) SetPrimarySentence(label, text);
  gtk_widget_set_name(label, "deltaup-message-text");
  gtk_label_set_xalign(GTK_LABEL(label), 0.0);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 80);
  gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(box))), row,
                     TRUE, TRUE, 0);
  gtk_widget_show_all(row);
}

GtkWidget* NewBox(GtkWindow* owner, const std::string& caption,
                  const std::string& text, MessageBoxKind kind) {
  GtkWidget* box = gtk_dialog_new_with_buttons(
      caption.c_str(), owner, FlagsFor(owner), g_dgettext("gtk30", "_OK"), GTK_RESPONSE_OK,
      nullptr);
  gtk_widget_set_name(box, "deltaup-message-box");
  const char* const icons[] = {"dialog-error", "dialog-warning", "dialog-information"};
  FillBox(box, owner, text, icons[static_cast<int>(kind)], kind == MessageBoxKind::kWarning);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  return box;
}

void OnResponse(GtkDialog* box, gint, gpointer) {
  gtk_widget_destroy(GTK_WIDGET(box));
}

// Also when the box goes with its owner.
void OnDestroy(GtkWidget*, gpointer data) {
  auto* closed = static_cast<std::function<void()>*>(data);
  (*closed)();
  delete closed;
}

}  // namespace

void OpenMessageBox(GtkWindow* owner, const std::string& caption,
                    const std::string& text, MessageBoxKind kind,
                    std::function<void()> closed) {
  GtkWidget* box = NewBox(owner, caption, text, kind);
  // OK, Enter, Escape and the window manager's close all answer the box.
  g_signal_connect(box, "response", G_CALLBACK(OnResponse), nullptr);
  g_signal_connect(box, "destroy", G_CALLBACK(OnDestroy),
                   new std::function<void()>(std::move(closed)));
  gtk_widget_show(box);
}

bool AskQuestion(GtkWindow* owner, const std::string& caption, const std::string& text,
                 const std::string& yes, const std::string& no) {
  // Each button's first letter is its key with Alt, as OK's is.
  const std::string yes_label = "_" + yes;
  const std::string no_label = "_" + no;
  GtkWidget* box = gtk_dialog_new_with_buttons(caption.c_str(), owner, FlagsFor(owner),
                                               yes_label.c_str(), GTK_RESPONSE_YES,
                                               no_label.c_str(), GTK_RESPONSE_NO, nullptr);
  gtk_widget_set_name(box, "deltaup-question");
  gtk_widget_set_name(gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_YES),
                      "deltaup-question-yes");
  gtk_widget_set_name(gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_NO),
                      "deltaup-question-no");
  FillBox(box, owner, text, "dialog-question", false);
  // Enter and Escape keep the run going: stopping takes a click.
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_NO);
  const gint response = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  return response == GTK_RESPONSE_YES;
}

}  // namespace deltaup
