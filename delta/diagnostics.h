// How the delta driver and the delta library report: one line per failure on
// standard error, tagged "XDelta".
#ifndef DELTAUP_DELTA_DIAGNOSTICS_H_
#define DELTAUP_DELTA_DIAGNOSTICS_H_

#include <glib.h>

#include "delta/delta.h"
#include "delta/xdelta_lib.h"

extern const char MESSAGE_TAG[];

// Logs a printf-style report at warning level in the default log domain.
void delta_error(const char* format, ...) G_GNUC_PRINTF(1, 2);

// The system's text for errno; a short read at end of file sets no errno,
// and "Success" would read as nonsense there, so it reads as ENODATA.
const char* system_error_text();

void delta_log_handler(const gchar* log_domain, GLogLevelFlags level, const gchar* message,
                       gpointer user_data);

gboolean delta_event_watch(GenericEvent* event, GenericEventDef* definition, const char* message);

#endif  // DELTAUP_DELTA_DIAGNOSTICS_H_
