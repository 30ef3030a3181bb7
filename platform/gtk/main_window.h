// The main dialog's window: a line, two bars, a label and two buttons
// placed from dialog units, scaled to the system font. Widgets carry names
// (the control ids) by which tests find them.
#ifndef DELTAUP_PLATFORM_GTK_MAIN_WINDOW_H_
#define DELTAUP_PLATFORM_GTK_MAIN_WINDOW_H_

#include <gtk/gtk.h>

#include "platform/dialog.h"

namespace deltaup {

struct MainWindow {
  GtkWidget* window = nullptr;
  GtkWidget* total_bar = nullptr;  // IDC_TOTAL_PROGRESS
  GtkWidget* file_bar = nullptr;   // IDC_FILE_PROGRESS
  GtkWidget* update_button = nullptr;
  GtkWidget* exit_button = nullptr;
  GtkWidget* intro_line = nullptr;  // IDC_INTRO_LINE
  GtkWidget* file_count = nullptr;  // IDC_FILE_COUNT

  // The widget of a control id; null for an id the dialog lacks.
  GtkWidget* Control(ControlId id) const;
};

// Builds the window hidden, centred, not resizable, with no default button
// and an empty caption. Enter and Escape do nothing; the close box is the
// host's to answer (delete-event).
MainWindow BuildMainWindow();

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_GTK_MAIN_WINDOW_H_
