// deltaup delta OLD NEW DELTA and deltaup apply DELTA SOURCE OUTPUT: the
// delta driver, used directly.
#include <glib.h>

#include <cstdlib>

#include "delta/delta.h"
#include "delta/portable/portable_apply.h"
#include "tools/commands.h"

int RunDeltaCommand(int argc, char** argv) {
  if (argc != 3) return EXIT_USAGE;
  delta_driver_init();
  gchar* from_name = g_path_get_basename(argv[0]);
  gchar* to_name = g_path_get_basename(argv[1]);
  int result = write_delta_patch(argv[0], argv[1], argv[2], from_name, to_name, nullptr);
  g_free(from_name);
  g_free(to_name);
  return result == 0 ? 0 : 1;
}

// The backend is the build's choice (DELTAUP_DELTA_BACKEND); both answer
// alike, with the same exit values and texts.
int RunApplyCommand(int argc, char** argv) {
  if (argc != 3) return EXIT_USAGE;
#ifdef DELTAUP_PORTABLE_DELTA_BACKEND
  return std::abs(static_cast<int>(deltaup::PortableApplyDeltaPatch(argv[0], argv[1], argv[2])));
#else
  delta_driver_init();
  return std::abs(apply_delta_patch(argv[0], argv[1], argv[2]));
#endif
}
