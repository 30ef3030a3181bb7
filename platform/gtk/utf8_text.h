// The dialog's UTF-16 texts as the UTF-8 that GTK shows.
#ifndef DELTAUP_PLATFORM_GTK_UTF8_TEXT_H_
#define DELTAUP_PLATFORM_GTK_UTF8_TEXT_H_

#include <string>
#include <string_view>

namespace deltaup {

// A lone surrogate becomes U+FFFD, so that a text is never lost whole.
std::string Utf8FromUtf16(std::u16string_view text);

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_GTK_UTF8_TEXT_H_
