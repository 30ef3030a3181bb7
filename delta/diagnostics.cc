#include "delta/diagnostics.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

const char MESSAGE_TAG[] = "XDelta";

void delta_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  g_logv(nullptr, G_LOG_LEVEL_WARNING, format, args);
  va_end(args);
}

const char* system_error_text() { return g_strerror(errno != 0 ? errno : ENODATA); }

void delta_log_handler(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
  fprintf(stderr, "%s: %s", MESSAGE_TAG, message);
}

gboolean delta_event_watch(GenericEvent* event, GenericEventDef*, const char* message) {
  // Read at the first event, as the library reads it.
  static const bool developer_mode = g_getenv("EDSIO_DEVEL") != nullptr;
  if (developer_mode)
    fprintf(stderr, "%s:%d: %s\n", event->srcfile, event->srcline, message);
  else
    fprintf(stderr, "%s: %s\n", MESSAGE_TAG, message);
  return TRUE;
}

// The library's event watcher and tables and GLib's log handler are the
// process's own: they are set up once, by the first caller (a static's
// initialisation, which others wait for), and a failing library start is not
// tried again.
int delta_driver_init() {
  static const int result = [] {
    eventdelivery_event_watch_all(delta_event_watch);
    if (!xd_edsio_init()) return -1;
    g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, delta_log_handler, nullptr);
    return 0;
  }();
  return result;
}

void print_last_system_error() {
  int error = errno;
  if (error != 0) printf("%s\n", g_strerror(error));
}
