#include "delta/diagnostics.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

const char MESSAGE_TAG[] = "XDelta";

static bool driver_init_done = false;
static bool developer_mode_known = false;
static bool developer_mode = false;

void delta_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  g_logv(nullptr, G_LOG_LEVEL_WARNING, format, args);
  va_end(args);
}

const char* system_error_text() { return g_strerror(errno != 0 ? errno : ENODATA); }

void delta_log_handler(const gchar*, GLogLevelFlags, const gchar* message,
                       gpointer) {
  fprintf(stderr, "%s: %s", MESSAGE_TAG, message);
}

gboolean delta_event_watch(GenericEvent* event, GenericEventDef*,
                           const char* message) {
  if (!developer_mode_known) {
    developer_mode = g_getenv("EDSIO_DEVEL") != nullptr;
    developer_mode_known = true;
  }
  if (developer_mode)
    fprintf(stderr, "%s:%d: %s\n", event->srcfile, event->srcline, message);
  else
    fprintf(stderr, "%s: %s\n", MESSAGE_TAG, message);
  return TRUE;
}

int delta_driver_init() {
  if (driver_init_done) return 0;
  // Set first, so that a failing library start is not retried.
  driver_init_done = true;
  eventdelivery_event_watch_all(delta_event_watch);
  if (!xd_edsio_init()) return -1;
  g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, delta_log_handler, nullptr);
  return 0;
}

void print_last_system_error() {
  int error = errno;
  if (error != 0) printf("%s\n", g_strerror(error));
}
