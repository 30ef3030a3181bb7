/*
 * Maps each byte to the UTF-16 unit of the same value and back, with no code page involved.
 */
#include "platform/text_encoding.h"

#include <cstdint>

namespace deltaup {

std::u16string WidenBytes(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  // Through uint8_t, since a signed char would sign-extend: byte 0xE9 must give 0x00E9, not
  // 0xFFE9.
  for (char byte : bytes) text.push_back(static_cast<uint8_t>(byte));
  return text;
}

std::optional<std::string> NarrowToBytes(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (char16_t unit : text) {
    if (unit > 0xFF) return std::nullopt;
    bytes.push_back(static_cast<char>(unit));
  }
  return bytes;
}

}  // namespace deltaup
