/*
 * Checks the byte widening with its inverse, then the UTF-8 output that either platform's
 * Utf16ToUtf8 has to give.
 */
#include "platform/text_encoding.h"

#include <gtest/gtest.h>

namespace deltaup {
namespace {

TEST(TextEncodingTest, BytesWidenOneCharacterEachAndNarrowBack) {
  const std::string all_high = "A\x7F\x80\xE9\xFF";
  const std::u16string wide = WidenBytes(all_high);
  EXPECT_EQ(wide, (std::u16string{u'A', 0x7F, 0x80, 0xE9, 0xFF}));
  EXPECT_EQ(NarrowToBytes(wide), all_high);
  // 0x100 is the first value past a byte, and one such unit refuses the whole text.
  EXPECT_EQ(NarrowToBytes(u"ab\u0100"), std::nullopt);
}

TEST(TextEncodingTest, Utf8ForTheScreen) {
  EXPECT_EQ(Utf16ToUtf8(u"Mise \u00E0 jour"), "Mise \xC3\xA0 jour");
  EXPECT_EQ(Utf16ToUtf8(u"\u30B2\U0001F600"), "\xE3\x82\xB2\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', 0xD800, u'b'}), "a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace deltaup
