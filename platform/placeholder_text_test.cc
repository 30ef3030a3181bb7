#include "platform/placeholder_text.h"

#include <gtest/gtest.h>

namespace deltaup {
namespace {

TEST(PlaceholderTextTest, PlacesTakeTheirValuesAsTheyAre) {
  EXPECT_EQ(FillPlaces("%1 does not hold %2.", {"/games", "Game.exe"}),
            "/games does not hold Game.exe.");
  EXPECT_EQ(FillPlaces("%2 in %1", {"a", "b"}), "b in a");  // any order
  EXPECT_EQ(FillPlaces("%1 %1", {"x"}), "x x");
  // A value is never read as a text with places or a format.
  EXPECT_EQ(FillPlaces("%1 and %2", {"%2 %s", "b"}), "%2 %s and b");
  // Places without a value, and lone signs, stay.
  EXPECT_EQ(FillPlaces("%1 %3 100% %", {"a"}), "a %3 100% %");
  EXPECT_EQ(FillPlaces("%", {}), "%");
}

}  // namespace
}  // namespace deltaup
