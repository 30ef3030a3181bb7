/*
 * Joins the LANGUAGE entries and the locale's name into one colon-separated list, renaming
 * Japanese on the way.
 */
#include "platform/language_list.h"

#include <algorithm>
#include <cstdlib>

namespace deltaup {

namespace {

std::string_view WindowsName(std::string_view name) {
  // "ja" must end the name or be followed by a separator, so "jam" stays as it is.
  const bool japanese = name.size() >= 2 && (name[0] == 'j' || name[0] == 'J') &&
                        (name[1] == 'a' || name[1] == 'A') &&
                        (name.size() == 2 || name[2] == '_' || name[2] == '.' || name[2] == '@');
  return japanese ? "JPN" : name;
}

}  // namespace

std::string LanguagePreferenceList(std::string_view language, std::string_view locale_name) {
  std::string list;
  auto add = [&list](std::string_view name) {
    if (name.empty()) return;
    if (!list.empty()) list += ':';
    list += WindowsName(name);
  };
  // The last entry has no colon: min turns npos into the size, and start then passes it. An empty
  // language gives one empty entry, which add drops.
  for (size_t start = 0; start <= language.size();) {
    const size_t end = std::min(language.find(':', start), language.size());
    add(language.substr(start, end - start));
    start = end + 1;
  }
  add(locale_name);
  return list;
}

std::string LanguageListEnv::LocaleName() {
  const char* language = getenv("LANGUAGE");
  return LanguagePreferenceList(language == nullptr ? "" : language, LinuxEnv::LocaleName());
}

}  // namespace deltaup
