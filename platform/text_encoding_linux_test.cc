// The Linux edition's own conversions replace ill-formed input as GLib
// did (the Windows edition's are the system's).
#include "platform/text_encoding.h"

#include <gtest/gtest.h>

namespace deltaup {
namespace {

TEST(TextEncodingLinuxTest, Utf8ForTheScreenAfterALoneSurrogate) {
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD83D, 0xDE00, 0xDC00}), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

// Each byte that starts no well-formed sequence (a stray continuation, an
// overlong form, a surrogate, one cut short) becomes one U+FFFD.
TEST(TextEncodingLinuxTest, Utf16FromIllFormedUtf8) {
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("x\xE3\x82"), u"x\uFFFD\uFFFD");
}

}  // namespace
}  // namespace deltaup
