// deltaup: the publisher's tool.
#include <cstdio>
#include <cstring>
#include <string>

#include "shell/program_version.h"
#include "tools/commands.h"

namespace {

// One subcommand. name is compared with argv[1], and what run returns becomes the exit status of
// the process.
struct Command {
  const char* name;
  const char* arguments;  // the usage after "deltaup NAME"
  int (*run)(const std::string& command, int argc, char** argv);
};

// Both the dispatch in main and the usage text walk this table, so an entry here makes a command
// callable and listed at once, in this order.
const Command COMMANDS[] = {
    {"delta", "[-f] [--generator own|library] OLD NEW DELTA", RunDeltaCommand},
    {"apply", "[-f] DELTA SOURCE OUTPUT", RunApplyCommand},
    {"make",
     "--old OLD_DIR --new NEW_DIR --title TITLE --base-file NAME -o OUTPUT "
     "[--icon FILE.png] [--patcher PATH] [-j N] [-f] [-n] [-v | -q] [--json] "
     "[--generator own|library]",
     RunMakeCommand},
    {"inspect", "PATCHER [--verify OLD_DIR] [--json]", RunInspectCommand},
};

// The caller picks the stream: standard output when help was asked for, standard error after a
// wrong command line.
void PrintUsage(FILE* stream, const std::string& program) {
  fprintf(stream, "usage:\n");
  for (const Command& command : COMMANDS)
    fprintf(stream, "  %s %s %s\n", program.c_str(), command.name, command.arguments);
  fprintf(stream, "  %s --help | --version\n", program.c_str());
}

// Asked for: standard output and success.
int PrintHelp(const std::string& program) {
  PrintUsage(stdout, program);
  printf("\n'%s COMMAND --help' lists a command's options.\n"
         "Exit status: 0 done, 1 refused or failed (nothing written), 2 wrong command line;\n"
         "apply: 11 to 17 when the delta driver fails (10 + its code).\n",
         program.c_str());
  return 0;
}

bool Is(const char* argument, const char* name) { return strcmp(argument, name) == 0; }

}  // namespace

// Help and version are answered first, then the table is searched for argv[1]. Whatever matches
// neither ends in the full usage and EXIT_USAGE.
int main(int argc, char** argv) {
  const std::string program = deltaup::ProgramName(argv[0], "deltaup");
  if (argc >= 2 && (Is(argv[1], "--help") || Is(argv[1], "-h") || Is(argv[1], "help")))
    return PrintHelp(program);
  if (argc >= 2 && Is(argv[1], "--version")) {
    fputs(deltaup::VersionText(program, "delta backend").c_str(), stdout);
    return 0;
  }
  for (const Command& command : COMMANDS) {
    if (argc >= 2 && Is(argv[1], command.name)) {
      const std::string name = program + " " + command.name;
      // The command gets only what follows its name, with no program name in argv[0]: for
      // \"deltaup apply D S O\" argc is 5, and run sees argc 3 with argv[0] being D.
      int status = command.run(name, argc - 2, argv + 2);
      // Only a wrong command line is followed by the usage line; other failures keep just their
      // own messages.
      if (status == EXIT_USAGE) fprintf(stderr, "usage: %s %s\n", name.c_str(), command.arguments);
      return status;
    }
  }
  // With no argument at all there is nothing to name, so only the usage is printed.
  if (argc >= 2) fprintf(stderr, "%s: unknown command %s\n", program.c_str(), argv[1]);
  PrintUsage(stderr, program);
  return EXIT_USAGE;
}
