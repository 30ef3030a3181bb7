// The text of the calling thread's last system error, printed after the
// patch step's move, whether or not the move succeeded.
#include <cstdio>
#include <string>

#include "delta/portable/portable_apply.h"

// After our own header, whose names the system's macros would rename.
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#endif

namespace deltaup {

#ifdef _WIN32

// The step sets the thread's last error to its move's (SetLastError); the
// C runtime's errno may hold any earlier failure and is not looked at.
// Code 0 (the move succeeded) prints nothing, as errno 0 does on Linux.
void PrintLastErrorText() {
  const DWORD code = GetLastError();
  if (code == 0) return;
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<char*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return;
  std::string line(text, length);
  LocalFree(text);
  // The system's texts end in a line break of their own.
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::printf("%s\n", line.c_str());
}

#else

void PrintLastErrorText() {
  const int error = errno;
  if (error != 0) std::printf("%s\n", std::strerror(error));
}

#endif

}  // namespace deltaup
