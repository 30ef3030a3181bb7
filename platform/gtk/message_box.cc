#include "platform/gtk/message_box.h"

#include <utility>

namespace deltaup {
namespace {

void NameTheText(GtkWidget* box) {
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box));
  GList* children = gtk_container_get_children(GTK_CONTAINER(area));
  if (children != nullptr && GTK_IS_LABEL(children->data)) {
    gtk_widget_set_name(GTK_WIDGET(children->data), "deltaup-message-text");
  }
  g_list_free(children);
}

void OnResponse(GtkDialog* box, gint, gpointer data) {
  auto* closed = static_cast<std::function<void()>*>(data);
  gtk_widget_destroy(GTK_WIDGET(box));
  (*closed)();
  delete closed;
}

}  // namespace

void OpenMessageBox(GtkWindow* owner, const std::string& caption,
                    const std::string& text, MessageBoxKind kind,
                    std::function<void()> closed) {
  const GtkMessageType type =
      kind == MessageBoxKind::kError ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO;
  const GtkDialogFlags flags =
      owner != nullptr ? GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT)
                       : GtkDialogFlags(0);
  GtkWidget* box = gtk_message_dialog_new(owner, flags, type, GTK_BUTTONS_OK,
                                          "%s", text.c_str());
  gtk_widget_set_name(box, "deltaup-message-box");
  NameTheText(box);
  gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
  gtk_window_set_position(GTK_WINDOW(box), owner != nullptr
                                               ? GTK_WIN_POS_CENTER_ON_PARENT
                                               : GTK_WIN_POS_CENTER);
  // Closing by the window manager or Escape answers the box like OK.
  g_signal_connect(box, "response", G_CALLBACK(OnResponse),
                   new std::function<void()>(std::move(closed)));
  gtk_widget_show(box);
}

}  // namespace deltaup
