// The language preferences of a Linux user, for the choice of the patcher's
// texts: GNU's LANGUAGE list comes before the locale's own name.
#ifndef DELTAUP_PLATFORM_LANGUAGE_LIST_H_
#define DELTAUP_PLATFORM_LANGUAGE_LIST_H_

#include <string>
#include <string_view>

#include "platform/env_linux.h"

namespace deltaup {

// The names to match, in order and separated by ':': every non-empty entry
// of language (LANGUAGE, e.g. "de:en"), then locale_name. Japanese names of
// POSIX ("ja", "ja_JP.UTF-8") are given as Windows names them ("JPN"), as
// the language tables know it by that code.
std::string LanguagePreferenceList(std::string_view language, std::string_view locale_name);

// LinuxEnv whose LocaleName is that list, LANGUAGE read from the process's
// environment; LANGUAGE is honoured whatever the locale.
class LanguageListEnv : public LinuxEnv {
 public:
  std::string LocaleName() override;
};

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_LANGUAGE_LIST_H_
