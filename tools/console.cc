/*
 * Captures standard error by pointing its descriptor at a temporary file while a callback runs,
 * then pointing it back.
 */
#include "tools/console.h"

#include <unistd.h>

#include <cstdio>

namespace deltaup {

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

std::string CaptureStandardError(const std::function<void()>& work, bool* captured) {
  // Text buffered earlier must go out first, or it would land in the capture.
  fflush(stderr);
  FILE* sink = tmpfile();
  int saved = dup(STDERR_FILENO);
  *captured = sink != nullptr && saved >= 0 && dup2(fileno(sink), STDERR_FILENO) >= 0;
  if (!*captured) {
    if (saved >= 0) close(saved);
    if (sink != nullptr) fclose(sink);
    work();
    return "";
  }
  work();
  // Likewise, the callback's buffered text must reach the file before the descriptor is switched
  // back.
  fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text;
  rewind(sink);
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, sink)) > 0) text.append(buffer, got);
  fclose(sink);
  return text;
}

}  // namespace deltaup
