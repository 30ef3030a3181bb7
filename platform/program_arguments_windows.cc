/*
 * Splits the process's wide command line and converts each part to UTF-8, falling back to argv
 * when the split fails.
 */
#include "platform/program_arguments.h"

#include "platform/wide_text_windows.h"
#include "platform/windows_headers.h"

#include <shellapi.h>

namespace deltaup {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(FromWide(wide[i]));
  // The array and its strings are one block.
  LocalFree(wide);
  return arguments;
}

}  // namespace deltaup
