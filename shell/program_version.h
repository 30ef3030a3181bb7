// What both programs say of themselves on their command lines: their own
// name, as they were started, and their version.
#ifndef DELTAUP_SHELL_PROGRAM_VERSION_H_
#define DELTAUP_SHELL_PROGRAM_VERSION_H_

#include <string>
#include <string_view>

namespace deltaup {

// The base name of argv[0] ("deltaup-patcher" for "/usr/bin/deltaup-patcher",
// "DemoGame-Update" for a made patcher); fallback when it is empty.
std::string ProgramName(const char* argv0, std::string_view fallback);

// Two lines: "PROGRAM (deltaup) VERSION" ("deltaup VERSION" for the tool
// itself), then backend_label, ": " and the delta backend.
std::string VersionText(std::string_view program, std::string_view backend_label);

}  // namespace deltaup

#endif  // DELTAUP_SHELL_PROGRAM_VERSION_H_
