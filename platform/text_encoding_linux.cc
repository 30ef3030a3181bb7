// The UTF-8 conversions of the Linux edition, by GLib.
#include "platform/text_encoding.h"

#include <glib.h>

namespace deltaup {
namespace {

bool IsSurrogate(char16_t unit) { return unit >= 0xD800 && unit < 0xE000; }

// GLib's conversion, or nothing when text holds a lone surrogate.
std::optional<std::string> ConvertedByGlib(std::u16string_view text) {
  glong written = 0;
  gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text.data()),
                                static_cast<glong>(text.size()), nullptr,
                                &written, nullptr);
  if (utf8 == nullptr) return std::nullopt;
  std::string converted(utf8, static_cast<size_t>(written));
  g_free(utf8);
  return converted;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
  if (std::optional<std::string> converted = ConvertedByGlib(text)) {
    return *converted;
  }
  // Every surrogate goes, paired or not: such text is broken anyway.
  std::u16string repaired(text);
  for (char16_t& unit : repaired) {
    if (IsSurrogate(unit)) unit = 0xFFFD;
  }
  return ConvertedByGlib(repaired).value_or("");
}

std::u16string Utf8ToUtf16(std::string_view text) {
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  glong written = 0;
  gunichar2* utf16 = g_utf8_to_utf16(valid, -1, nullptr, &written, nullptr);
  g_free(valid);
  if (utf16 == nullptr) return u"";
  std::u16string converted(reinterpret_cast<const char16_t*>(utf16),
                           static_cast<size_t>(written));
  g_free(utf16);
  return converted;
}

}  // namespace deltaup
