// deltaup make --old OLD_DIR --new NEW_DIR --title TITLE --base-file NAME
//              [--icon FILE.png] [--patcher PATH] -o OUTPUT
#include <algorithm>
#include <iostream>
#include <thread>
#include <utility>

#include "delta/delta.h"
#include "platform/env_linux.h"
#include "tools/command_options.h"
#include "tools/commands.h"
#include "tools/console.h"
#include "tools/patcher_maker.h"

namespace {

using deltaup::TakeOption;

bool ParseMakeOptions(int argc, char** argv, deltaup::MakeOptions* options) {
  gchar* old_dir = nullptr;
  gchar* new_dir = nullptr;
  gchar* title = nullptr;
  gchar* base_file = nullptr;
  gchar* icon = nullptr;
  gchar* patcher = nullptr;
  gchar* output = nullptr;
  gint jobs = 0;
  gchar* generator = nullptr;
  // Texts are taken as the bytes given (FILENAME), not converted.
  const GOptionEntry entries[] = {
      {"old", 0, 0, G_OPTION_ARG_FILENAME, &old_dir, "The product as installed", "OLD_DIR"},
      {"new", 0, 0, G_OPTION_ARG_FILENAME, &new_dir, "The product as it is to become", "NEW_DIR"},
      {"title", 0, 0, G_OPTION_ARG_FILENAME, &title, "The product's title (7-bit ASCII)", "TITLE"},
      {"base-file", 0, 0, G_OPTION_ARG_FILENAME, &base_file,
       "The file that marks an install folder, relative to it", "NAME"},
      {"icon", 0, 0, G_OPTION_ARG_FILENAME, &icon, "The patcher's icon (built-in by default)",
       "FILE.png"},
      {"patcher", 0, 0, G_OPTION_ARG_FILENAME, &patcher,
       "The patcher executable (default: deltaup-patcher beside deltaup)", "PATH"},
      {"output", 'o', 0, G_OPTION_ARG_FILENAME, &output, "The patcher to write", "OUTPUT"},
      {"jobs", 'j', 0, G_OPTION_ARG_INT, &jobs,
       "Deltas generated at once (default: one per processor)", "N"},
      {"generator", 0, 0, G_OPTION_ARG_STRING, &generator,
       "The delta generator: own (the default; its index takes at most 8 bytes per byte of "
       "an old file and at most 3 GiB per delta being made, and a delta whose index does not "
       "fit the memory available is refused) or library (the delta library's, for comparison)",
       "own|library"},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  std::vector<std::string> rest;
  bool parsed = deltaup::ParseCommandOptions("make", "", entries, argc, argv, &rest);
  options->request.old_dir = TakeOption(&old_dir);
  options->request.new_dir = TakeOption(&new_dir);
  options->request.title = TakeOption(&title);
  options->request.base_file = TakeOption(&base_file);
  options->icon = TakeOption(&icon);
  options->patcher = TakeOption(&patcher);
  options->output = TakeOption(&output);
  options->jobs = jobs > 0 ? static_cast<size_t>(jobs) : std::max(1u, std::thread::hardware_concurrency());
  std::string generator_name = TakeOption(&generator);
  if (!parsed) return false;
  if (!deltaup::ChooseGenerator(generator_name)) {
    std::cerr << "deltaup make: --generator takes own or library\n";
    return false;
  }
  if (jobs < 0) {
    std::cerr << "deltaup make: --jobs takes a positive number\n";
    return false;
  }
  if (!rest.empty()) {
    std::cerr << "deltaup make: unexpected argument " << rest.front() << "\n";
    return false;
  }
  const deltaup::MakeRequest& request = options->request;
  const std::pair<const char*, const std::string*> required[] = {
      {"--old", &request.old_dir},      {"--new", &request.new_dir},
      {"--title", &request.title},      {"--base-file", &request.base_file},
      {"-o", &options->output}};
  bool complete = true;
  for (const auto& [option, value] : required) {
    if (value->empty()) {
      std::cerr << "deltaup make: " << option << " is required\n";
      complete = false;
    }
  }
  return complete;
}

}  // namespace

int RunMakeCommand(int argc, char** argv) {
  deltaup::MakeOptions options;
  if (!ParseMakeOptions(argc, argv, &options)) return EXIT_USAGE;
  delta_driver_init();
  deltaup::LinuxEnv env;
  return deltaup::MakePatcher(env, options, std::cout, std::cerr,
                              deltaup::StandardOutputIsTerminal());
}
