// The program's command line as UTF-8 strings, whatever the system's code
// page: a folder given with letters outside it must reach the Env as typed.
#ifndef DELTAUP_PLATFORM_PROGRAM_ARGUMENTS_H_
#define DELTAUP_PLATFORM_PROGRAM_ARGUMENTS_H_

#include <string>
#include <vector>

namespace deltaup {

// argv as main got it on Linux (already UTF-8 there); on Windows the wide
// command line the process was started with, argv unused but for its count
// when the wide one cannot be had.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_PROGRAM_ARGUMENTS_H_
