// deltaup delta [--generator own|library] OLD NEW DELTA and deltaup apply DELTA SOURCE OUTPUT: the
// delta driver, used directly.
#include <glib.h>

#include <cstdlib>

#include <string>

#include "delta/delta.h"
#include "tools/command_options.h"
#include "tools/commands.h"

int RunDeltaCommand(int argc, char** argv) {
  if (argc == 5 && std::string(argv[0]) == "--generator") {
    if (!deltaup::ChooseGenerator(argv[1])) return EXIT_USAGE;
    argc -= 2;
    argv += 2;
  }
  if (argc != 3) return EXIT_USAGE;
  delta_driver_init();
  gchar* from_name = g_path_get_basename(argv[0]);
  gchar* to_name = g_path_get_basename(argv[1]);
  int result = write_delta_patch(argv[0], argv[1], argv[2], from_name, to_name, nullptr);
  g_free(from_name);
  g_free(to_name);
  return result == 0 ? 0 : 1;
}

int RunApplyCommand(int argc, char** argv) {
  if (argc != 3) return EXIT_USAGE;
  delta_driver_init();
  return std::abs(apply_delta_patch(argv[0], argv[1], argv[2]));
}
