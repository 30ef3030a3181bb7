// deltaup inspect PATCHER [--verify OLD_DIR] [--json]
#include <glib.h>

#include <iostream>

#include "delta/delta.h"
#include "platform/env_linux.h"
#include "tools/command_options.h"
#include "tools/commands.h"
#include "tools/patcher_inspector.h"

// Returns EXIT_USAGE for a wrong command line, and otherwise whatever InspectPatcherFile answers.
int RunInspectCommand(const std::string& command, int argc, char** argv) {
  gchar* verify = nullptr;
  gboolean json = FALSE;
  // FILENAME keeps the folder's bytes as given, where STRING would convert them to UTF-8.
  const GOptionEntry entries[] = {
      {"verify", 0, 0, G_OPTION_ARG_FILENAME, &verify,
       "Check every record against this installed product, changing nothing", "OLD_DIR"},
      {"json", 0, 0, G_OPTION_ARG_NONE, &json,
       "Print one JSON summary on standard output instead of text", nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  std::vector<std::string> rest;
  bool parsed = deltaup::ParseCommandOptions(
      command, "PATCHER", "Lists what a patcher carries and checks it against an install.",
      entries, argc, argv, &rest);
  deltaup::InspectRequest request;
  // Taken before parsed is looked at, so verify passes through TakeOption whether or not parsing
  // succeeded.
  request.old_dir = deltaup::TakeOption(&verify);
  request.json = json;
  request.command = command;
  // After a failed parse the count is not checked, so no second complaint follows. The check also
  // guarantees that rest[0] exists.
  if (!parsed || !deltaup::CheckArgumentCount(command, rest, 1, "PATCHER")) return EXIT_USAGE;
  request.path = rest[0];
  deltaup::delta::InitDeltaDriver();
  deltaup::LinuxEnv env;
  return deltaup::InspectPatcherFile(env, request, std::cout, std::cerr);
}
