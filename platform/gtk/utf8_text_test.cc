/*
 * Compares conversions with expected bytes: plain ASCII, a two-byte letter, a surrogate pair, lone
 * surrogates at either end and an embedded NUL.
 */
#include "platform/gtk/utf8_text.h"

#include <gtest/gtest.h>

namespace deltaup {
namespace {

TEST(Utf8TextTest, ConvertsEveryUnitAndReplacesLoneSurrogates) {
  const struct {
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"Ok\t1/1\n", "Ok\t1/1\n"},
      {u"\u00DCberspringen", "\xC3\x9C" "berspringen"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string(1, char16_t{0xD800}) + u"x", "\xEF\xBF\xBDx"},
      {u"x" + std::u16string(1, char16_t{0xDC00}), "x\xEF\xBF\xBD"},
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
  };
  // Whole strings are compared, lengths included, so text cut at the NUL would fail.
  for (const auto& c : cases) EXPECT_EQ(Utf8FromUtf16(c.utf16), c.utf8);
}

}  // namespace
}  // namespace deltaup
