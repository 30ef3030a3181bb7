// The subcommands of the deltaup tool. Each takes the arguments after its
// own name and returns the process exit status.
#ifndef DELTAUP_TOOLS_COMMANDS_H_
#define DELTAUP_TOOLS_COMMANDS_H_

const int EXIT_USAGE = 2;

int RunDeltaCommand(int argc, char** argv);
int RunApplyCommand(int argc, char** argv);
int RunMakeCommand(int argc, char** argv);
int RunInspectCommand(int argc, char** argv);

#endif  // DELTAUP_TOOLS_COMMANDS_H_
