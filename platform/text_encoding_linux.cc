// The UTF-8 conversions of the Linux edition, written out, so that the
// patcher needs no library for them.
#include "platform/text_encoding.h"

namespace deltaup {
namespace {

bool IsSurrogate(char16_t unit) { return unit >= 0xD800 && unit < 0xE000; }
bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

void AppendUtf8(char32_t code, std::string* out) {
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | (code >> 6));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out += static_cast<char>(0xE0 | (code >> 12));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (code >> 18));
    *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool HasLoneSurrogate(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); i++) {
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      i++;
    } else if (IsSurrogate(text[i])) {
      return true;
    }
  }
  return false;
}

// The code point of the well-formed sequence at text[at] and its length, or
// a length of 0 (overlong forms, surrogates and values past U+10FFFF are
// not well formed).
size_t DecodeUtf8(std::string_view text, size_t at, char32_t* code) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  if (lead < 0x80) return *code = lead, 1;
  if (lead >= 0xC2 && lead < 0xE0) length = 2, value = lead & 0x1F, least = 0x80;
  else if (lead >= 0xE0 && lead < 0xF0) length = 3, value = lead & 0x0F, least = 0x800;
  else if (lead >= 0xF0 && lead < 0xF5) length = 4, value = lead & 0x07, least = 0x10000;
  else return 0;
  if (text.size() - at < length) return 0;
  for (size_t k = 1; k < length; k++) {
    const unsigned char next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) return 0;
  *code = value;
  return length;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
  // Every surrogate goes, paired or not, when one is alone: such text is
  // broken anyway.
  const bool broken = HasLoneSurrogate(text);
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    const char16_t unit = text[i];
    if (broken && IsSurrogate(unit)) {
      AppendUtf8(0xFFFD, &out);
    } else if (IsHighSurrogate(unit)) {
      AppendUtf8(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00), &out);
      i++;
    } else {
      AppendUtf8(unit, &out);
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  for (size_t at = 0; at < text.size();) {
    char32_t code = 0;
    const size_t length = DecodeUtf8(text, at, &code);
    if (length == 0) {  // one U+FFFD for the byte, and on from the next
      out += char16_t{0xFFFD};
      at += 1;
      continue;
    }
    if (code >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
    at += length;
  }
  return out;
}

}  // namespace deltaup
