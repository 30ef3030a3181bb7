/*
 * Decodes UTF-16 unit by unit, joining surrogate pairs, and appends each code point as UTF-8.
 */
#include "platform/gtk/utf8_text.h"

#include <glib.h>

namespace deltaup {
namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string Utf8FromUtf16(std::u16string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    gunichar c = text[i];
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() &&
        IsLowSurrogate(text[i + 1])) {
      // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      c = 0xFFFD;
    }
    // GLib writes at most six bytes and no terminator, so the returned length bounds the append.
    char bytes[6];
    utf8.append(bytes, g_unichar_to_utf8(c, bytes));
  }
  return utf8;
}

}  // namespace deltaup
