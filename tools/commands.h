// The subcommands of the deltaup tool. Each takes its own name as it is to
// be shown ("deltaup make", with the program's name as it was started) and
// the arguments after it, and returns the process exit status.
#ifndef DELTAUP_TOOLS_COMMANDS_H_
#define DELTAUP_TOOLS_COMMANDS_H_

#include <string>

// Exit statuses of every subcommand.
const int EXIT_FAILED = 1;  // refused or failed; nothing written
const int EXIT_USAGE = 2;   // the command line was wrong
// deltaup apply: the delta driver's result -n (1 to 7) exits with 10 + n,
// apart from the usage errors.
const int EXIT_DRIVER_BASE = 10;

int RunDeltaCommand(const std::string& command, int argc, char** argv);
int RunApplyCommand(const std::string& command, int argc, char** argv);
int RunMakeCommand(const std::string& command, int argc, char** argv);
int RunInspectCommand(const std::string& command, int argc, char** argv);

#endif  // DELTAUP_TOOLS_COMMANDS_H_
