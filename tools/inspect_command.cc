// deltaup inspect PATCHER [--verify OLD_DIR]
#include <glib.h>
#include <glib/gstdio.h>

#include <iostream>

#include "delta/delta.h"
#include "platform/env_linux.h"
#include "tools/command_options.h"
#include "tools/commands.h"
#include "tools/patcher_inspector.h"

int RunInspectCommand(int argc, char** argv) {
  gchar* verify = nullptr;
  const GOptionEntry entries[] = {
      {"verify", 0, 0, G_OPTION_ARG_FILENAME, &verify,
       "Check every record against this installed product, changing nothing", "OLD_DIR"},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  std::vector<std::string> rest;
  bool parsed = deltaup::ParseCommandOptions("inspect", "PATCHER", entries, argc, argv, &rest);
  std::string old_dir = deltaup::TakeOption(&verify);
  if (!parsed) return EXIT_USAGE;
  if (rest.size() != 1) {
    std::cerr << "deltaup inspect: one PATCHER is needed\n";
    return EXIT_USAGE;
  }
  delta_driver_init();
  deltaup::LinuxEnv env;
  return deltaup::InspectPatcherFile(env, rest[0], old_dir, std::cout, std::cerr);
}
