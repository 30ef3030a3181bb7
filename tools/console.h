// The two console services the publisher's tool needs beyond the Env: is
// standard output a terminal, and what did a call print on standard error.
#ifndef DELTAUP_TOOLS_CONSOLE_H_
#define DELTAUP_TOOLS_CONSOLE_H_

#include <functional>
#include <string>

namespace deltaup {

bool StandardOutputIsTerminal();

// Runs work with standard error (the descriptor, so the delta library's
// lines too) sent to a temporary file, and returns what it printed. When
// the redirection cannot be set up, work runs uncaptured and *captured is
// false.
std::string CaptureStandardError(const std::function<void()>& work, bool* captured);

}  // namespace deltaup

#endif  // DELTAUP_TOOLS_CONSOLE_H_
