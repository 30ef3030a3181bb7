// How the delta driver and the delta library report: one line per failure on
// standard error, tagged "XDelta".
#ifndef DELTAUP_DELTA_DIAGNOSTICS_H_
#define DELTAUP_DELTA_DIAGNOSTICS_H_

#include <glib.h>

#include "delta/delta.h"
#include "delta/xdelta_lib.h"

namespace deltaup::delta {

extern const char kMessageTag[];

// Logs a printf-style report at warning level in the default log domain.
void DeltaError(const char* format, ...) G_GNUC_PRINTF(1, 2);

// The system's text for errno; a short read at end of file sets no errno,
// and "Success" would read as nonsense there, so it reads as ENODATA.
const char* SystemErrorText();

void LogHandler(const gchar* log_domain, GLogLevelFlags level, const gchar* message,
                gpointer user_data);

gboolean WatchEvent(GenericEvent* event, GenericEventDef* definition, const char* message);

}  // namespace deltaup::delta

#endif  // DELTAUP_DELTA_DIAGNOSTICS_H_
