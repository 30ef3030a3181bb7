/*
 * Checks that the built-in icon is a 48 by 48 PNG by reading header fields at fixed offsets, and
 * that foreign or cut-off bytes are refused.
 */
#include "tools/default_icon.h"

#include <gtest/gtest.h>

namespace deltaup {
namespace {

uint32_t BigEndian(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

TEST(DefaultIconTest, IsA48PixelSquarePng) {
  ASSERT_TRUE(LooksLikePng(kDefaultIconPng, kDefaultIconPngSize));
  // The height field ends at byte 24, which keeps the offsets below inside the array.
  ASSERT_GT(kDefaultIconPngSize, 24u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kDefaultIconPng) + 12, 4), "IHDR");
  EXPECT_EQ(BigEndian(kDefaultIconPng + 16), 48u);
  EXPECT_EQ(BigEndian(kDefaultIconPng + 20), 48u);
  const uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
  EXPECT_FALSE(LooksLikePng(gif, sizeof gif));
  EXPECT_FALSE(LooksLikePng(kDefaultIconPng, 7));
}

}  // namespace
}  // namespace deltaup
