// What the console front end asks of the system about its terminal.
#ifndef DELTAUP_PLATFORM_CONSOLE_TERMINAL_H_
#define DELTAUP_PLATFORM_CONSOLE_TERMINAL_H_

#include <string>

namespace deltaup {

// Whether standard output is a terminal (and not a file or a pipe).
bool OutputIsTerminal();

// The user's home folder, where "~" in a typed folder leads.
std::string HomeFolder();

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_CONSOLE_TERMINAL_H_
