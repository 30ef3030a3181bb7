// deltaup delta OLD NEW DELTA and deltaup apply DELTA SOURCE OUTPUT: the
// delta driver, used directly.
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "delta/delta.h"
#include "delta/portable/portable_apply.h"
#include "tools/atomic_output.h"
#include "tools/command_options.h"
#include "tools/commands.h"
#include "tools/console.h"

namespace {

struct DriverArguments {
  std::vector<std::string> paths;
  bool force = false;
  std::string generator;  // delta only
  deltaup::delta::DeltaGeneratorKind generator_kind = deltaup::delta::DeltaGeneratorKind::Own;
};

// The three paths, -f/--force and, for delta (with_generator), --generator;
// false after saying what is wrong.
bool ParseDriverArguments(const std::string& command, const char* positional,
                          const char* summary, bool with_generator, int argc, char** argv,
                          DriverArguments* arguments) {
  gboolean force = FALSE;
  gchar* generator = nullptr;
  const GOptionEntry entries[] = {
      {"force", 'f', 0, G_OPTION_ARG_NONE, &force, "Replace an existing output file", nullptr},
      {"generator", 0, 0, G_OPTION_ARG_STRING, &generator,
       "The delta generator: own (the default) or library (the delta library's)", "own|library"},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  // Without a generator to choose, the table ends before its entry.
  GOptionEntry chosen[3] = {entries[0], entries[with_generator ? 1 : 2], entries[2]};
  bool parsed = deltaup::ParseCommandOptions(command, positional, summary, chosen, argc, argv,
                                             &arguments->paths);
  arguments->force = force;
  arguments->generator = deltaup::TakeOption(&generator);
  if (!parsed) return false;
  if (!deltaup::ChooseGenerator(arguments->generator, &arguments->generator_kind)) {
    std::cerr << command << ": --generator takes own or library\n";
    return false;
  }
  return deltaup::CheckArgumentCount(command, arguments->paths, 3, positional);
}

// An output is replaced only when asked to; checked before any work.
bool MayWrite(const std::string& command, const std::string& output, bool force) {
  if (force || !g_file_test(output.c_str(), G_FILE_TEST_EXISTS)) return true;
  std::cerr << command << ": " << output << " exists; give -f (--force) to replace it\n";
  return false;
}

// What the driver printed naming the temporary file names the output.
std::string NamingOutput(std::string text, const std::string& temporary,
                         const std::string& output) {
  for (size_t at = text.find(temporary); at != std::string::npos;
       at = text.find(temporary, at + output.size()))
    text.replace(at, temporary.size(), output);
  return text;
}

// The backend is the build's choice (DELTAUP_DELTA_BACKEND); both answer
// alike, with the same exit values and texts.
int ApplyWithChosenBackend(const std::string& delta, const std::string& source,
                           const std::string& output) {
#ifdef DELTAUP_PORTABLE_DELTA_BACKEND
  return static_cast<int>(
      deltaup::PortableApplyDeltaPatch(delta.c_str(), source.c_str(), output.c_str()));
#else
  return deltaup::delta::ApplyDeltaPatch(delta.c_str(), source.c_str(), output.c_str());
#endif
}

}  // namespace

int RunDeltaCommand(const std::string& command, int argc, char** argv) {
  DriverArguments arguments;
  if (!ParseDriverArguments(command, "OLD NEW DELTA", "Writes the xdelta 1.1 delta from OLD to NEW.",
                            true, argc, argv, &arguments))
    return EXIT_USAGE;
  const std::vector<std::string>& paths = arguments.paths;
  if (!MayWrite(command, paths[2], arguments.force)) return EXIT_FAILED;
  deltaup::delta::InitDeltaDriver();
  gchar* from_name = g_path_get_basename(paths[0].c_str());
  gchar* to_name = g_path_get_basename(paths[1].c_str());
  int result =
      deltaup::delta::WriteDeltaPatch(paths[0].c_str(), paths[1].c_str(), paths[2].c_str(),
                                      from_name, to_name, nullptr, arguments.generator_kind);
  g_free(from_name);
  g_free(to_name);
  return result == 0 ? 0 : EXIT_FAILED;
}

int RunApplyCommand(const std::string& command, int argc, char** argv) {
  DriverArguments arguments;
  if (!ParseDriverArguments(command, "DELTA SOURCE OUTPUT",
                            "Applies DELTA to SOURCE, writing OUTPUT once it is verified.", false,
                            argc, argv, &arguments))
    return EXIT_USAGE;
  const std::string& delta = arguments.paths[0];
  const std::string& source = arguments.paths[1];
  const std::string& output = arguments.paths[2];
  if (!MayWrite(command, output, arguments.force)) return EXIT_FAILED;
  deltaup::delta::InitDeltaDriver();
  // Built beside the output and renamed into place once verified, so that a
  // failure leaves no output (and an earlier one as it was).
  int result = 0;
  std::string fault = deltaup::ProduceFileAtomically(
      output, 0666, [&](const std::string& temporary) {
        bool captured = false;
        std::string printed = deltaup::CaptureStandardError(
            [&] { result = ApplyWithChosenBackend(delta, source, temporary); },
            &captured);
        std::cerr << NamingOutput(printed, temporary, output) << std::flush;
        return result == 0 ? "" : "failed";
      });
  if (result != 0) return EXIT_DRIVER_BASE + std::abs(result);
  if (!fault.empty()) {
    std::cerr << command << ": " << fault << "\n";
    return EXIT_DRIVER_BASE + 2;  // as an output that cannot be created
  }
  return 0;
}
