// The Linux edition's own conversions, where they differ from the system's
// on Windows: how broken text is repaired.
#include "platform/text_encoding.h"

#include <gtest/gtest.h>

namespace deltaup {
namespace {

TEST(TextEncodingLinuxTest, OneLoneSurrogateTakesEveryOther) {
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD83D, 0xDE00, 0xDC00}),
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

// Each byte that starts no well-formed sequence (a stray continuation, an
// overlong form, a surrogate, one cut short) becomes one U+FFFD.
TEST(TextEncodingLinuxTest, Utf16FromUtf8) {
  EXPECT_EQ(Utf8ToUtf16("Mise \xC3\xA0 jour"), u"Mise \u00E0 jour");
  EXPECT_EQ(Utf8ToUtf16("\xE3\x82\xB2\xF0\x9F\x98\x80"), u"\u30B2\U0001F600");
  EXPECT_EQ(Utf8ToUtf16("a\x80" "b"), u"a\uFFFDb");
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("x\xE3\x82"), u"x\uFFFD\uFFFD");
}

}  // namespace
}  // namespace deltaup
