// The user's language as the message tables know it.
#ifndef DELTAUP_PLATFORM_LOCALE_WINDOWS_H_
#define DELTAUP_PLATFORM_LOCALE_WINDOWS_H_

#include <string>

namespace deltaup {

// The abbreviated name of a Windows language (LANGID), as GetLocaleInfoW
// gives it: "ENU", "FRA", "DEU", "ITA", "ESN" or "ESP", "JPN", ... . Where
// the system names none, the six languages with tables are still named from
// their primary language; any other gives "".
std::string LanguageNameOf(unsigned short language_id);

// The same from the primary language alone: "ENU", "FRA", "DEU", "ITA",
// "ESN", "JPN", or "".
std::string LanguageNameOfPrimary(unsigned short language_id);

// The language of the user's interface (GetUserDefaultUILanguage).
std::string UserLanguageName();

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_LOCALE_WINDOWS_H_
