// deltaup-patcher [--console] [--folder DIR]
//
// Updates an installed product from the patch records this executable
// carries. Shows the GTK dialog when a display can be opened, else runs on
// the console; --folder (console only) takes the install folder instead of
// asking for it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/console_dialog.h"
#include "platform/env_linux.h"
#include "shell/patcher.h"
#ifdef DELTAUP_HAVE_GTK
#include "platform/gtk/embedded_gtk_dialog_host.h"
#endif

namespace deltaup {
namespace {

constexpr char kUsage[] = "usage: deltaup-patcher [--console] [--folder DIR]\n";

struct CommandLine {
  bool console = false;
  std::optional<std::string> folder;
  bool ok = true;
};

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--console") == 0) {
      line.console = true;
    } else if (std::strcmp(argv[i], "--folder") == 0 && i + 1 < argc) {
      line.folder = argv[++i];
    } else {
      line.ok = false;
    }
  }
  // A folder given beforehand leaves nothing to ask in a window.
  if (line.folder) line.console = true;
  return line;
}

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

// Ends the process with everything still in place, taking any run thread
// with it as a window's program does: nothing is torn down under it.
[[noreturn]] void EndProcess(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

[[noreturn]] void Main(int argc, char** argv) {
  const CommandLine line = ParseCommandLine(argc, argv);
  if (!line.ok) {
    std::fputs(kUsage, stderr);
    EndProcess(2);
  }
  LinuxEnv env;
  std::unique_ptr<DialogHost> host;
  bool console = line.console;
#ifdef DELTAUP_HAVE_GTK
  if (!console) {
    std::string error;
    host = OpenEmbeddedGtkDialogHost(&argc, &argv, &error);
    if (!error.empty())
      std::fprintf(stderr, "deltaup-patcher: no window (%s); using the console\n", error.c_str());
  }
#endif
  if (!host) {
    host = OpenConsoleDialogHost(env, line.folder);
    console = true;
  }
  Patcher patcher(env, *host, MapOwnExecutable(env));
  const int code = patcher.Run();
  if (!console) {
    const std::optional<RunOutcome> run = patcher.LastEndedRun();
    EndProcess(run && run->stop_signal != 0 ? 128 + run->stop_signal : code);
  }
  EndProcess(ConsoleExitStatus(code, patcher.WaitForLastRun()));
}

}  // namespace
}  // namespace deltaup

int main(int argc, char** argv) { deltaup::Main(argc, argv); }
