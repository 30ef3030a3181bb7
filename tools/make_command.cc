// deltaup make --old OLD_DIR --new NEW_DIR --title TITLE --base-file NAME
//              -o OUTPUT [--icon FILE.png] [--patcher PATH] [-j N] [-f] [-n]
//              [-v | -q] [--json] [--generator own|library] [--keep-removed]
//              [--allow-outside-links] [--per-file]
#include <algorithm>
#include <climits>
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

// Flags and the job count, checked once GOption has them.
struct MakeFlags {
  // INT_MIN stands for an absent option, so that -j 0 and negative counts can be told from it and
  // refused.
  gint jobs = INT_MIN;  // not given
  // GOption writes through pointers to gboolean, which is an int, so these flags cannot be plain
  // bools.
  gboolean force = FALSE;
  gboolean dry_run = FALSE;
  gboolean verbose = FALSE;
  gboolean quiet = FALSE;
  gboolean json = FALSE;
  // Filled in after parsing from a gchar*, while GOption writes the other fields directly.
  std::string generator;
  gboolean keep_removed = FALSE;
  gboolean allow_outside_links = FALSE;
  gboolean per_file = FALSE;
};

// Copies the flags into options and checks them, going on after a fault so that one run reports
// them all. options is filled in even when the answer is false, and must not be used then.
bool TakeFlags(const std::string& command, const MakeFlags& flags,
               deltaup::MakeOptions* options) {
  options->force = flags.force;
  options->dry_run = flags.dry_run;
  options->json = flags.json;
  options->request.keep_removed = flags.keep_removed;
  options->request.allow_outside_links = flags.allow_outside_links;
  options->request.per_file = flags.per_file;
  // Quiet wins here when both are given, but that pair is refused below.
  options->verbosity = flags.quiet     ? deltaup::Verbosity::kQuiet
                       : flags.verbose ? deltaup::Verbosity::kVerbose
                                       : deltaup::Verbosity::kNormal;
  // The clamp keeps a negative count from turning into a huge size_t: -j -3 becomes 1 here and is
  // refused below. hardware_concurrency may answer 0 when it does not know, hence the floor of 1
  // there as well.
  options->jobs = flags.jobs != INT_MIN ? static_cast<size_t>(std::max(flags.jobs, 1))
                                        : std::max(1u, std::thread::hardware_concurrency());
  bool sound = true;
  // Does two things at once: checks the name and stores the matching kind in options.
  if (!deltaup::ChooseGenerator(flags.generator, &options->generator)) {
    std::cerr << command << ": --generator takes own or library\n";
    sound = false;
  }
  // An absent -j is INT_MIN, itself below 1, so it has to be excluded first.
  if (flags.jobs != INT_MIN && flags.jobs < 1) {
    std::cerr << command << ": --jobs takes a positive number\n";
    sound = false;
  }
  if (flags.verbose && flags.quiet) {
    std::cerr << command << ": --verbose and --quiet exclude each other\n";
    sound = false;
  }
  return sound;
}

// Goes by the text and not by whether the option was given: --title \"\" is refused just as a
// missing --title is. Every missing option gets its own message.
bool CheckRequired(const std::string& command, const deltaup::MakeOptions& options) {
  const deltaup::MakeRequest& request = options.request;
  // Pairs each option's name with a pointer to its value, so nothing is copied; options outlives
  // the table.
  const std::pair<const char*, const std::string*> required[] = {
      {"--old", &request.old_dir},      {"--new", &request.new_dir},
      {"--title", &request.title},      {"--base-file", &request.base_file},
      {"-o", &options.output}};
  bool complete = true;
  for (const auto& [option, value] : required) {
    if (value->empty()) {
      std::cerr << command << ": " << option << " is required\n";
      complete = false;
    }
  }
  return complete;
}

// Parses into local variables, moves them into options, then checks. False means that the command
// line was wrong.
bool ParseMakeOptions(const std::string& command, int argc, char** argv,
                      deltaup::MakeOptions* options) {
  // An option that is not given leaves its pointer null.
  gchar* old_dir = nullptr;
  gchar* new_dir = nullptr;
  gchar* title = nullptr;
  gchar* base_file = nullptr;
  gchar* icon = nullptr;
  gchar* patcher = nullptr;
  gchar* output = nullptr;
  gchar* generator = nullptr;
  // Must stay in place until parsing is over, since the table below holds pointers to its fields.
  MakeFlags flags;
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
       "The patcher executable (default: the one installed with deltaup)", "PATH"},
      {"output", 'o', 0, G_OPTION_ARG_FILENAME, &output, "The patcher to write", "OUTPUT"},
      {"jobs", 'j', 0, G_OPTION_ARG_INT, &flags.jobs,
       "Deltas generated at once (default: one per processor)", "N"},
      {"force", 'f', 0, G_OPTION_ARG_NONE, &flags.force, "Replace an existing OUTPUT", nullptr},
      {"dry-run", 'n', 0, G_OPTION_ARG_NONE, &flags.dry_run,
       "Check everything and list what would be carried; write nothing", nullptr},
      {"verbose", 'v', 0, G_OPTION_ARG_NONE, &flags.verbose, "List the unchanged files too",
       nullptr},
      {"quiet", 'q', 0, G_OPTION_ARG_NONE, &flags.quiet, "Print nothing but errors", nullptr},
      {"json", 0, 0, G_OPTION_ARG_NONE, &flags.json,
       "Print one JSON summary on standard output instead of text", nullptr},
      {"generator", 0, 0, G_OPTION_ARG_STRING, &generator,
       "The delta generator: own (the default; its index takes at most 8 bytes per byte of "
       "an old file and at most 3 GiB per delta being made, and a delta whose index does not "
       "fit the memory available is refused) or library (the delta library's, for comparison)",
       "own|library"},
      {"keep-removed", 0, 0, G_OPTION_ARG_NONE, &flags.keep_removed,
       "Leave the files, links and folders only the old tree has in place", nullptr},
      {"allow-outside-links", 0, 0, G_OPTION_ARG_NONE, &flags.allow_outside_links,
       "Carry symbolic links whose targets leave the product folder", nullptr},
      {"per-file", 0, 0, G_OPTION_ARG_NONE, &flags.per_file,
       "Update file by file instead of all or nothing", nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  // Receives the arguments that belong to no option; make takes none, so any found here is refused
  // further down.
  std::vector<std::string> rest;
  bool parsed = deltaup::ParseCommandOptions(
      command, "", "Makes a patcher executable from an old and a new product folder.", entries,
      argc, argv, &rest);
  // All the strings are taken before parsed is looked at, so each passes through TakeOption after
  // a failed parse too.
  options->request.old_dir = TakeOption(&old_dir);
  options->request.new_dir = TakeOption(&new_dir);
  options->request.title = TakeOption(&title);
  options->request.base_file = TakeOption(&base_file);
  options->icon = TakeOption(&icon);
  options->patcher = TakeOption(&patcher);
  options->output = TakeOption(&output);
  options->command = command;
  // Has to precede TakeFlags, which reads the generator's name from flags.
  flags.generator = TakeOption(&generator);
  if (!parsed) return false;
  bool sound = TakeFlags(command, flags, options);
  // Only the first stray argument is named, however many there are.
  if (!rest.empty()) {
    std::cerr << command << ": unexpected argument " << rest.front() << "\n";
    sound = false;
  }
  // CheckRequired stands on the left so that it always runs: with sound first, a bad flag would
  // hide the messages about missing options.
  return CheckRequired(command, *options) && sound;
}

}  // namespace

// Turns a wrong command line into EXIT_USAGE, on which main prints the usage line; any other
// status comes from MakePatcher.
int RunMakeCommand(const std::string& command, int argc, char** argv) {
  deltaup::MakeOptions options;
  if (!ParseMakeOptions(command, argc, argv, &options)) return EXIT_USAGE;
  // Comes after parsing, so a wrong command line ends before the driver is set up, and before
  // MakePatcher, which is given the chosen generator.
  deltaup::delta::InitDeltaDriver();
  deltaup::LinuxEnv env;
  // Whether standard output is a terminal is passed along separately, because a std::ostream
  // cannot tell.
  return deltaup::MakePatcher(env, options, std::cout, std::cerr,
                              deltaup::StandardOutputIsTerminal());
}
