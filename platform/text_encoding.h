// Conversions between the program's UTF-16 texts and 8-bit bytes.
#ifndef DELTAUP_PLATFORM_TEXT_ENCODING_H_
#define DELTAUP_PLATFORM_TEXT_ENCODING_H_

#include <optional>
#include <string>
#include <string_view>

namespace deltaup {

// One character per byte, of the byte's value: how 8-bit resource texts
// (names, the title, paths) become wide.
std::u16string WidenBytes(std::string_view bytes);

// The inverse of WidenBytes; nothing when a unit is above 0xFF, since no
// 8-bit text widens to it.
std::optional<std::string> NarrowToBytes(std::u16string_view text);

// UTF-8 for a terminal or a toolkit. Text with a lone surrogate has every
// surrogate replaced by U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// UTF-16 of a native path or message for showing; bytes that are not UTF-8
// become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_TEXT_ENCODING_H_
