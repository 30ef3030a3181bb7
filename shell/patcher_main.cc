// deltaup-patcher [--console] [--folder DIR] | --help | --version
//
// Updates an installed product from the patch records this executable
// carries. Shows the GTK dialog when a display can be opened, else runs on
// the console; --folder (console only) takes the install folder instead of
// asking for it. Its own texts follow the user's language.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/console_dialog.h"
#ifdef _WIN32
#include "platform/system_env.h"
#else
#include "platform/language_list.h"
#endif
#include "platform/placeholder_text.h"
#include "platform/program_arguments.h"
#include "shell/command_line_texts.h"
#include "shell/patcher.h"
#include "shell/program_version.h"
#ifdef DELTAUP_HAVE_GTK
#include "platform/gtk/embedded_gtk_dialog_host.h"
#endif
#ifdef DELTAUP_WIN32_DIALOG
#include <utility>

#include "platform/win32/module_resources.h"
#include "platform/win32/win32_dialog_host.h"
#endif

namespace deltaup {
namespace {

constexpr int kUsageStatus = 2;

struct CommandLine {
  bool console = false;
  bool help = false;
  bool version = false;
  std::optional<std::string> folder;
  std::string fault;  // why the command line is wrong; "" when it is not
};

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                             const std::string& program, const CommandLineTexts& texts) {
  CommandLine line;
  const size_t argc = arguments.size();
  for (size_t i = 1; i < argc && line.fault.empty(); ++i) {
    const char* argument = arguments[i].c_str();
    if (std::strcmp(argument, "--console") == 0) {
      line.console = true;
    } else if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
      line.help = true;
    } else if (std::strcmp(argument, "--version") == 0) {
      line.version = true;
    } else if (StartsWith(argument, "--folder=")) {
      line.folder = argument + std::strlen("--folder=");
    } else if (std::strcmp(argument, "--folder") == 0) {
      if (i + 1 < argc) line.folder = arguments[++i];
      else line.fault = FillPlaces(texts.folder_missing, {program});
    } else {
      line.fault = FillPlaces(texts.unknown_option, {program, argument});
    }
  }
  if (line.fault.empty() && line.folder && line.folder->empty())
    line.fault = FillPlaces(texts.folder_missing, {program});
  // A folder given beforehand leaves nothing to ask in a window.
  if (line.folder) line.console = true;
  return line;
}

#ifdef DELTAUP_WIN32_DIALOG
// A Windows patcher's resources are in its resource section, loaded with
// the image for the life of the process.
ResourceStore StoreOf(const ModuleResources& own, const std::string& program) {
  if (!own.error.empty()) std::fprintf(stderr, "%s: %s\n", program.c_str(), own.error.c_str());
  std::vector<StoredResource> stored;
  for (const ModuleResource& resource : own.resources)
    stored.push_back({resource.type, resource.name, {resource.data, resource.size}});
  return ResourceStore::FromResources(std::move(stored));
}
#else
ByteSpan MapOwnExecutable(Env& env) {
  std::string path;
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  if (!env.GetExecutablePath(&path).ok() ||
      !env.MapFileReadOnly(path, &data, &size).ok()) {
    return ByteSpan{};  // start-up then finds nothing and says so
  }
  return ByteSpan{data, static_cast<size_t>(size)};
}
#endif

// Ends the process with everything still in place, taking any run thread
// with it as a window's program does: nothing is torn down under it.
[[noreturn]] void EndProcess(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

// After a run: its thread has passed on the run's outcome and is ending;
// the process ends once it has (a second at most).
[[noreturn]] void EndAfterRun(Env& env, int status) {
  env.AwaitDetachedThreads(1000);
  EndProcess(status);
}

// --help, --version and a wrong command line end before any start-up.
void AnswerCommandLine(const CommandLine& line, const std::string& program,
                       const CommandLineTexts& texts) {
  const std::string usage = FillPlaces(texts.usage, {program}) + "\n";
  if (!line.fault.empty()) {
    std::fprintf(stderr, "%s\n%s", line.fault.c_str(), usage.c_str());
    EndProcess(kUsageStatus);
  }
  if (line.help) {
    std::printf("%s\n%s", usage.c_str(), texts.help);
    EndProcess(0);
  }
  if (line.version) {
    std::fputs(VersionText(program, texts.backend_label).c_str(), stdout);
    EndProcess(0);
  }
}

ConsoleDialog::Texts ConsoleTexts(const CommandLineTexts& texts) {
  ConsoleDialog::Texts console;
  console.folder_refused = texts.folder_refused;
  console.not_install_folder = texts.not_install_folder;
  console.no_folder_given = texts.no_folder_given;
  return console;
}

[[noreturn]] void Main(int argc, char** argv) {
#ifdef _WIN32
  SystemEnv env;  // its locale is the user's interface language
#else
  LanguageListEnv env;
#endif
  const CommandLineTexts& texts = SelectCommandLineTexts(env.LocaleName());
  const std::string program = ProgramName(argv[0], "deltaup-patcher");
  // In UTF-8 whatever the system's code page, as the Env takes folders.
  const CommandLine line = ParseCommandLine(ProgramArguments(argc, argv), program, texts);
  AnswerCommandLine(line, program, texts);
  std::unique_ptr<DialogHost> host;
  bool console = line.console;
#ifdef DELTAUP_HAVE_GTK
  if (!console) {
    std::string error;
    host = OpenEmbeddedGtkDialogHost(&argc, &argv, &error);
    if (!error.empty())
      std::fprintf(stderr, "%s\n", FillPlaces(texts.no_window, {program, error}).c_str());
  }
#endif
#ifdef DELTAUP_WIN32_DIALOG
  if (!console) host = OpenWin32DialogHost();
#endif
  if (!host) {
    host = OpenConsoleDialogHost(env, line.folder, ConsoleTexts(texts));
    console = true;
  }
#ifdef DELTAUP_WIN32_DIALOG
  const ModuleResources own = ReadModuleResources();  // until the process ends
  Patcher patcher(env, *host, StoreOf(own, program));
#else
  Patcher patcher(env, *host, MapOwnExecutable(env));
#endif
  const int code = patcher.Run();
  if (!console) {
    // The console's status of the last run; a window left without one, or
    // after a cancelled browser, ends with the dialog's code.
    const std::optional<RunOutcome> run = patcher.LastEndedRun();
    if (code != 0 || !run || run->exit_code == -1) EndAfterRun(env, code);
    EndAfterRun(env, ConsoleExitStatus(code, run));
  }
  EndAfterRun(env, ConsoleExitStatus(code, patcher.WaitForLastRun()));
}

}  // namespace
}  // namespace deltaup

int main(int argc, char** argv) { deltaup::Main(argc, argv); }
