// A GTK module for tests (GTK_MODULES=/path/libdeltaup_gtk_probe.so): ten
// times a second it writes what the program's visible windows show to the
// file named by DELTAUP_GTK_PROBE_FILE, so that a test driving the program
// with X input can check texts and states without an accessibility stack.
// One line per visible window and per named widget in it:
//   window deltaup-dialog "Demo Product" owner=-
//   xid deltaup-dialog 2097155
//   deltaup-dialog IDC_UPDATE button on "Update"
//   deltaup-dialog IDC_TOTAL_PROGRESS bar on "0.400"
//   deltaup-message-box deltaup-message-icon icon on "dialog-information"
//   deltaup-message-box deltaup-message-text label on "Ok\t5/5\n..."
// A window whose keyboard focus is in a text entry also tells its text, and
// a file chooser what it would choose now (its file name, "" for none):
//   deltaup-folder-browser focus entry "/home/user/Ga"
//   deltaup-folder-browser choice "/home/user"
// Texts are UTF-8 with \\, \", \n and \t escaped.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

std::string Quoted(const char* text) {
  std::string quoted = "\"";
  for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c) {
    switch (*c) {
      case '\\': quoted += "\\\\"; break;
      case '"': quoted += "\\\""; break;
      case '\n': quoted += "\\n"; break;
      case '\t': quoted += "\\t"; break;
      default: quoted += *c;
    }
  }
  return quoted + "\"";
}

bool HasOwnName(GtkWidget* widget) {
  return g_strcmp0(gtk_widget_get_name(widget), G_OBJECT_TYPE_NAME(widget)) != 0;
}

std::string Describe(GtkWidget* widget) {
  std::string state = gtk_widget_is_sensitive(widget) ? " on " : " off ";
  if (GTK_IS_BUTTON(widget)) {
    return "button" + state + Quoted(gtk_button_get_label(GTK_BUTTON(widget)));
  }
  if (GTK_IS_PROGRESS_BAR(widget)) {
    char fraction[32];
    snprintf(fraction, sizeof fraction, "%.3f",
             gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(widget)));
    return "bar" + state + Quoted(fraction);
  }
  if (GTK_IS_IMAGE(widget) &&
      gtk_image_get_storage_type(GTK_IMAGE(widget)) == GTK_IMAGE_ICON_NAME) {
    const gchar* icon = nullptr;
    gtk_image_get_icon_name(GTK_IMAGE(widget), &icon, nullptr);
    return "icon" + state + Quoted(icon);
  }
  if (GTK_IS_LABEL(widget)) {
    return "label" + state + Quoted(gtk_label_get_text(GTK_LABEL(widget)));
  }
  return "widget" + state + Quoted(G_OBJECT_TYPE_NAME(widget));
}

// What a test waits for before it types, or before it checks what a typed
// name did.
std::string DescribeInput(GtkWindow* window, const char* name) {
  std::string out;
  GtkWidget* focus = gtk_window_get_focus(window);
  if (focus != nullptr && GTK_IS_ENTRY(focus)) {
    out += std::string(name) + " focus entry " + Quoted(gtk_entry_get_text(GTK_ENTRY(focus))) +
           "\n";
  }
  if (GTK_IS_FILE_CHOOSER(window)) {
    gchar* choice = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(window));
    out += std::string(name) + " choice " + Quoted(choice) + "\n";
    g_free(choice);
  }
  return out;
}

struct Walk {
  std::string* out;
  const char* window;
};

void DescribeNamed(GtkWidget* widget, gpointer data) {
  auto* walk = static_cast<Walk*>(data);
  if (HasOwnName(widget)) {
    *walk->out += std::string(walk->window) + " " + gtk_widget_get_name(widget) +
                  " " + Describe(widget) + "\n";
  }
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), DescribeNamed, data);
  }
}

std::string Snapshot() {
  std::string out;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    GtkWidget* window = GTK_WIDGET(item->data);
    if (!gtk_widget_get_visible(window)) continue;
    GtkWindow* owner = gtk_window_get_transient_for(GTK_WINDOW(window));
    const char* name = gtk_widget_get_name(window);
    out += std::string("window ") + name + " " +
           Quoted(gtk_window_get_title(GTK_WINDOW(window))) + " owner=" +
           (owner != nullptr ? gtk_widget_get_name(GTK_WIDGET(owner)) : "-") + "\n";
    GdkWindow* x_window = gtk_widget_get_window(window);
    if (x_window != nullptr && GDK_IS_X11_WINDOW(x_window)) {
      out += std::string("xid ") + name + " " +
             std::to_string(gdk_x11_window_get_xid(x_window)) + "\n";
    }
    out += DescribeInput(GTK_WINDOW(window), name);
    Walk walk{&out, name};
    gtk_container_forall(GTK_CONTAINER(window), DescribeNamed, &walk);
  }
  g_list_free(windows);
  return out;
}

gboolean WriteSnapshot(gpointer file_name) {
  const std::string text = Snapshot();
  // Written aside and renamed, so that a reader never sees half a snapshot.
  g_file_set_contents(static_cast<const char*>(file_name), text.data(),
                      static_cast<gssize>(text.size()), nullptr);
  return G_SOURCE_CONTINUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
  const gchar* file_name = g_getenv("DELTAUP_GTK_PROBE_FILE");
  if (file_name == nullptr) return;
  g_timeout_add(100, WriteSnapshot, g_strdup(file_name));
}
