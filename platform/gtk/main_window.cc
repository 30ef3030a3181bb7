/*
 * Builds the main dialog's widgets at fixed places computed from dialog units. The font is
 * measured first, because every size and position is scaled by the result; each control is then
 * created, named and put into one fixed container. The result is a plain struct of widget
 * pointers, through which Control maps an id to its widget. All of it belongs on the GTK thread.
 */
#include "platform/gtk/main_window.h"

#include <string>

#include "platform/gtk/dialog_units.h"

namespace deltaup {
namespace {

// Lays out the 52 letters in the widget's own font and takes their size in pixels, so the dialog
// grows with the user's font. The window need not be shown for this.
BaseUnits MeasureBaseUnits(GtkWidget* widget) {
  PangoLayout* layout = gtk_widget_create_pango_layout(
      widget, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  int width = 0;
  int height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  return BaseUnitsFromLetters(width, height);
}

// The theme draws a thin bar by default; the template's bars fill their
// whole area, as the system's smooth progress control does. One rule for
// the screen reaches the bars' inner nodes, which a widget's own provider
// does not.
void StyleBars(int height) {
  // The rule holds for the whole screen, so it is added once per process. The height of the first
  // call stays in force for later windows.
  static bool styled = false;
  if (styled) return;
  styled = true;
  // A bar 20 pixels high gives "18px".
  const std::string inner = std::to_string(height - 2) + "px";
  const std::string css =
      "progressbar.deltaup-bar trough { min-height: " + inner +
      "; border-radius: 0; }\n"
      "progressbar.deltaup-bar progress { min-height: " + inner +
      "; border-radius: 0; margin: 0; border-width: 0; }\n";
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(
      gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
      GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The screen keeps its own reference to the provider.
  g_object_unref(provider);
}

GtkWidget* NewBar() {
  GtkWidget* bar = gtk_progress_bar_new();
  // The class ties the bar to the selectors in StyleBars; the two names must stay the same.
  gtk_style_context_add_class(gtk_widget_get_style_context(bar), "deltaup-bar");
  return bar;
}

void Place(GtkWidget* fixed, GtkWidget* widget, const char* name,
           const UnitRect& units, const BaseUnits& base) {
  const UnitRect pixels = ToPixels(units, base);
  gtk_widget_set_name(widget, name);
  // A size request is a minimum: a widget whose content or theme needs more room becomes larger
  // than its area.
  gtk_widget_set_size_request(widget, pixels.width, pixels.height);
  gtk_fixed_put(GTK_FIXED(fixed), widget, pixels.x, pixels.y);
}

GtkWidget* NewButton() {
  GtkWidget* button = gtk_button_new_with_label("");
  // Keeps the button from becoming the window's default, which Enter would activate.
  gtk_widget_set_can_default(button, FALSE);
  return button;
}

// A label that keeps its place however long its text: one line, cut
// with an ellipsis.
GtkWidget* NewLabel() {
  GtkWidget* label = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(label), 0.0);
  // An ellipsized label asks for little width of its own, so the size set by Place decides and a
  // long text cannot widen the window.
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
  return label;
}

gboolean IgnoreEnterAndEscape(GtkWidget*, GdkEventKey* event, gpointer) {
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
    case GDK_KEY_Escape:
      // TRUE stops the key before the window passes it on, so Enter does not press even a focused
      // button. Other keys go on as usual, so Space still does.
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

// Callers must be ready for null, which IDC_RUN_PASS gives although it is a known id.
GtkWidget* MainWindow::Control(ControlId id) const {
  switch (id) {
    case ControlId::IDC_TOTAL_PROGRESS: return total_bar;
    case ControlId::IDC_FILE_PROGRESS: return file_bar;
    case ControlId::IDC_UPDATE: return update_button;
    case ControlId::IDC_EXIT: return exit_button;
    case ControlId::IDC_INTRO_LINE: return intro_line;
    case ControlId::IDC_FILE_COUNT: return file_count;
    case ControlId::IDC_RUN_PASS: return nullptr;  // the file label names it
  }
  // Reached only by a value outside the cases above.
  return nullptr;
}

// The window belongs to GTK until it is destroyed, and the controls belong to their container.
// Copies of the struct share these pointers, and none may be used after the window is destroyed.
MainWindow BuildMainWindow() {
  MainWindow main;
  main.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(main.window);
  gtk_widget_set_name(main.window, "deltaup-dialog");
  gtk_window_set_title(window, "");
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
  g_signal_connect(main.window, "key-press-event",
                   G_CALLBACK(IgnoreEnterAndEscape), nullptr);

  const BaseUnits base = MeasureBaseUnits(main.window);
  GtkWidget* fixed = gtk_fixed_new();
  const UnitRect area = DialogPixels(base);
  // The fixed container gets the size of the whole dialog area, and the window, not being
  // resizable, takes its size from it.
  gtk_widget_set_size_request(fixed, area.width, area.height);
  gtk_container_add(GTK_CONTAINER(main.window), fixed);

  // Template order, which is also the tab order.
  main.file_bar = NewBar();
  main.exit_button = NewButton();
  main.update_button = NewButton();
  main.total_bar = NewBar();
  main.intro_line = NewLabel();
  main.file_count = NewLabel();
  Place(fixed, main.file_bar, "IDC_FILE_PROGRESS", kFileBarArea, base);
  Place(fixed, main.exit_button, "IDC_EXIT", kExitButtonArea, base);
  Place(fixed, main.update_button, "IDC_UPDATE", kUpdateButtonArea, base);
  Place(fixed, main.total_bar, "IDC_TOTAL_PROGRESS", kTotalBarArea, base);
  Place(fixed, main.intro_line, "IDC_INTRO_LINE", kIntroLineArea, base);
  Place(fixed, main.file_count, "IDC_FILE_COUNT", kFileCountArea, base);
  StyleBars(ToPixels(kTotalBarArea, base).height);
  // Shows the container and the controls but not the window, so they appear together once the
  // window itself is shown.
  gtk_widget_show_all(fixed);
  return main;
}

}  // namespace deltaup
