// An output file that appears whole or not at all.
#ifndef DELTAUP_TOOLS_ATOMIC_OUTPUT_H_
#define DELTAUP_TOOLS_ATOMIC_OUTPUT_H_

#include <functional>
#include <iosfwd>
#include <string>

namespace deltaup {

// Writes a temporary file in path's folder through write, which returns ""
// or why it failed; then gives it the permission bits mode and renames it
// to path. Returns "" on success; otherwise why, and no file is left behind
// (an earlier file at path is kept).
std::string WriteFileAtomically(const std::string& path, int mode,
                                const std::function<std::string(std::ostream&)>& write);

// The same for a writer that writes a file by name (the delta driver): the
// temporary name is created empty with create_mode (the umask applies) and
// handed to produce, which returns "" or why it failed; then renamed to path.
// On failure nothing is left at the temporary name and path is unchanged.
std::string ProduceFileAtomically(const std::string& path, int create_mode,
                                  const std::function<std::string(const std::string&)>& produce);

}  // namespace deltaup

#endif  // DELTAUP_TOOLS_ATOMIC_OUTPUT_H_
