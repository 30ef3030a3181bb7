// Texts with numbered places ("%1 does not hold %2."), so that a language
// may order them as it needs; a value is inserted as it is, never read as
// a format.
#ifndef DELTAUP_PLATFORM_PLACEHOLDER_TEXT_H_
#define DELTAUP_PLATFORM_PLACEHOLDER_TEXT_H_

#include <initializer_list>
#include <string>
#include <string_view>

namespace deltaup {

// text with every "%1" … "%9" replaced by the value of that number; a place
// without a value is left as it is.
std::string FillPlaces(std::string_view text, std::initializer_list<std::string_view> values);

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_PLACEHOLDER_TEXT_H_
