// The patcher's own texts on its command line and console, beside the
// message tables: the same six languages, chosen by the same rule. Each is
// UTF-8 with numbered places (platform/placeholder_text.h).
#ifndef DELTAUP_SHELL_COMMAND_LINE_TEXTS_H_
#define DELTAUP_SHELL_COMMAND_LINE_TEXTS_H_

#include <string_view>

namespace deltaup {

struct CommandLineTexts {
  const char* usage;             // %1 the program's name
  const char* help;              // the lines after the usage line
  const char* unknown_option;    // %1 the program, %2 the argument
  const char* folder_missing;    // %1 the program: --folder without a value
  const char* no_window;         // %1 the program, %2 why (the system's text)
  const char* backend_label;     // before the delta backend in --version
  const char* folder_refused;    // %1 the given folder, %2 the base file
  const char* not_install_folder;  // %1 the typed folder, %2 the base file
  const char* no_folder_given;   // input ended before a folder was given
};

// The texts of the language SelectMessageTable would choose for
// locale_name.
const CommandLineTexts& SelectCommandLineTexts(std::string_view locale_name);

}  // namespace deltaup

#endif  // DELTAUP_SHELL_COMMAND_LINE_TEXTS_H_
