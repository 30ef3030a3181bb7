/*
 * Writes output to a temporary file beside the target and renames it over the target only once
 * writing has succeeded. WriteFileAtomically opens that file itself and hands out a stream, while
 * ProduceFileAtomically hands out the name. Errors travel as strings, with the empty string
 * meaning success.
 */
#include "tools/atomic_output.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <fcntl.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace deltaup {

namespace fs = std::filesystem;

namespace {

// Reserves a fresh name beside path; the file exists, empty, created with
// mode (the umask applies).
std::string ReserveTemporaryName(const std::string& path, std::string* error,
                                 int mode = 0600) {
  // Staying in the target's folder keeps the rename within one file system, where it replaces the
  // target in a single step.
  std::string name = path + ".tmp-XXXXXX";
  int fd = g_mkstemp_full(name.data(), O_RDWR, mode);
  if (fd < 0) {
    *error = "cannot create a temporary file beside " + path + ": " + g_strerror(errno);
    return "";
  }
  // Only the name is needed from here on; the empty file stays behind to hold it.
  g_close(fd, nullptr);
  return name;
}

std::string WriteAndPlace(const std::string& temporary, const std::string& path, int mode,
                          const std::function<std::string(std::ostream&)>& write) {
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  if (!out) return "cannot open " + temporary;
  std::string error = write(out);
  // Closing flushes what is still buffered, so a full disk may show up only now. The stream is
  // therefore checked after the close, and an error from write itself takes precedence.
  out.close();
  if (error.empty() && !out) error = "writing " + temporary + " failed";
  if (!error.empty()) return error;
  std::error_code code;
  // Set before the rename, so that the file does not appear at path with the temporary's 0600. The
  // umask plays no part here.
  fs::permissions(temporary, static_cast<fs::perms>(mode), fs::perm_options::replace, code);
  if (!code) fs::rename(temporary, path, code);
  return code ? "cannot put " + path + " in place: " + code.message() : "";
}

}  // namespace

std::string WriteFileAtomically(const std::string& path, int mode,
                                const std::function<std::string(std::ostream&)>& write) {
  std::string error;
  std::string temporary = ReserveTemporaryName(path, &error);
  if (temporary.empty()) return error;
  error = WriteAndPlace(temporary, path, mode, write);
  if (!error.empty()) {
    std::error_code ignored;
    // A failed removal goes into its own code, so the caller still gets the first error.
    fs::remove(temporary, ignored);
  }
  return error;
}

std::string ProduceFileAtomically(const std::string& path, int create_mode,
                                  const std::function<std::string(const std::string&)>& produce) {
  std::string error;
  // No permissions are set later, so the mode comes from here unless produce changes it: 0666
  // under a umask of 022 gives 0644.
  std::string temporary = ReserveTemporaryName(path, &error, create_mode);
  if (temporary.empty()) return error;
  error = produce(temporary);
  std::error_code code;
  if (error.empty()) {
    fs::rename(temporary, path, code);
    if (code) error = "cannot put " + path + " in place: " + code.message();
  }
  if (!error.empty()) fs::remove(temporary, code);
  return error;
}

}  // namespace deltaup
