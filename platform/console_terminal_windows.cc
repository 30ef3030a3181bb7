/*
 * Answers the two terminal questions through the Win32 API, handing the home folder on with
 * forward slashes.
 */
#include "platform/console_terminal.h"

#include "platform/wide_text_windows.h"
#include "platform/windows_headers.h"

namespace deltaup {

bool OutputIsTerminal() {
  DWORD mode = 0;
  // Succeeds only for a console handle; a file or a pipe makes it fail.
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

std::string HomeFolder() {
  wchar_t home[MAX_PATH + 1] = {};
  const DWORD n = GetEnvironmentVariableW(L"USERPROFILE", home, MAX_PATH + 1);
  // Zero means unset or empty; a value too long for the buffer returns the size it needs.
  if (n == 0 || n > MAX_PATH) return "";
  std::string folder = FromWide(std::wstring_view(home, n));
  for (char& c : folder) {
    if (c == '\\') c = '/';
  }
  return folder;
}

}  // namespace deltaup
