// deltaup: the publisher's tool.
#include <cstdio>
#include <cstring>

#include "tools/commands.h"

namespace {

struct Command {
  const char* name;
  const char* usage;
  int (*run)(int argc, char** argv);
};

const Command COMMANDS[] = {
    {"delta", "deltaup delta [--generator own|library] OLD NEW DELTA", RunDeltaCommand},
    {"apply", "deltaup apply DELTA SOURCE OUTPUT", RunApplyCommand},
    {"make",
     "deltaup make --old OLD_DIR --new NEW_DIR --title TITLE --base-file NAME "
     "[--icon FILE.png] [--patcher PATH] -o OUTPUT",
     RunMakeCommand},
    {"inspect", "deltaup inspect PATCHER [--verify OLD_DIR]", RunInspectCommand},
};

int PrintUsage() {
  fprintf(stderr, "usage:\n");
  for (const Command& command : COMMANDS) fprintf(stderr, "  %s\n", command.usage);
  return EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return PrintUsage();
  for (const Command& command : COMMANDS) {
    if (strcmp(argv[1], command.name) == 0) {
      int status = command.run(argc - 2, argv + 2);
      if (status == EXIT_USAGE) fprintf(stderr, "usage: %s\n", command.usage);
      return status;
    }
  }
  return PrintUsage();
}
