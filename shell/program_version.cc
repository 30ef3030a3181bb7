/*
 * Derives a program's name from its start path and formats its version text.
 */
#include "shell/program_version.h"

#include "delta/backend_name.h"

namespace deltaup {

std::string ProgramName(const char* argv0, std::string_view fallback) {
  // A null argv0 becomes an empty view, as a string_view must not be built from a null pointer.
  std::string_view path = argv0 == nullptr ? "" : argv0;
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // "dir/" is already "dir" here, and "/" is empty, so it ends at the fallback.
  const size_t slash = path.find_last_of('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return std::string(path.empty() ? fallback : path);
}

std::string VersionText(std::string_view program, std::string_view backend_label) {
  const std::string name =
      program == "deltaup" ? std::string(program) : std::string(program) + " (deltaup)";
  return name + " " DELTAUP_VERSION "\n" + std::string(backend_label) + ": " +
         delta::DeltaBackendName() + "\n";
}

}  // namespace deltaup
