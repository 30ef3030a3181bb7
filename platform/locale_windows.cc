/*
 * Names a language by asking Windows first, then by a fixed table of primary languages.
 */
#include "platform/locale_windows.h"

#include "platform/wide_text_windows.h"
#include "platform/windows_headers.h"

namespace deltaup {

std::string LanguageNameOfPrimary(unsigned short language_id) {
  // The sublanguage bits are dropped: 0x0C07 (German, Austria) becomes 0x07 and gives "DEU".
  switch (PRIMARYLANGID(language_id)) {
    case LANG_ENGLISH:
      return "ENU";
    case LANG_FRENCH:
      return "FRA";
    case LANG_GERMAN:
      return "DEU";
    case LANG_ITALIAN:
      return "ITA";
    case LANG_SPANISH:
      return "ESN";
    case LANG_JAPANESE:
      return "JPN";
    default:
      return "";
  }
}

std::string LanguageNameOf(unsigned short language_id) {
  wchar_t name[16] = {};
  const LCID locale = MAKELCID(language_id, SORT_DEFAULT);
  // The count includes the terminating null, so 1 means an empty name and 0 a failure; both go to
  // the table.
  if (GetLocaleInfoW(locale, LOCALE_SABBREVLANGNAME, name, 16) > 1) {
    return FromWide(name);
  }
  return LanguageNameOfPrimary(language_id);
}

std::string UserLanguageName() { return LanguageNameOf(GetUserDefaultUILanguage()); }

}  // namespace deltaup
