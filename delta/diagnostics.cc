#include "delta/diagnostics.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace deltaup::delta {

const char kMessageTag[] = "XDelta";

void DeltaError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  g_logv(nullptr, G_LOG_LEVEL_WARNING, format, args);
  va_end(args);
}

const char* SystemErrorText() { return g_strerror(errno != 0 ? errno : ENODATA); }

void LogHandler(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
  fprintf(stderr, "%s: %s", kMessageTag, message);
}

gboolean WatchEvent(GenericEvent* event, GenericEventDef*, const char* message) {
  // Read at the first event, as the library reads it.
  static const bool developer_mode = g_getenv("EDSIO_DEVEL") != nullptr;
  if (developer_mode)
    fprintf(stderr, "%s:%d: %s\n", event->srcfile, event->srcline, message);
  else
    fprintf(stderr, "%s: %s\n", kMessageTag, message);
  return TRUE;
}

// The library's event watcher and tables and GLib's log handler are the
// process's own: they are set up once, by the first caller (a static's
// initialisation, which others wait for), and a failing library start is not
// tried again.
int InitDeltaDriver() {
  static const int result = [] {
    eventdelivery_event_watch_all(WatchEvent);
    if (!xd_edsio_init()) return -1;
    g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, LogHandler, nullptr);
    return 0;
  }();
  return result;
}

void PrintLastSystemError() {
  int error = errno;
  if (error != 0) printf("%s\n", g_strerror(error));
}

}  // namespace deltaup::delta
