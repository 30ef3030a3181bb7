#include "platform/gtk/dialog_units.h"

#include <gtest/gtest.h>

namespace deltaup {
namespace {

bool operator==(const UnitRect& a, const UnitRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(DialogUnitsTest, AveragesTheLettersAsTheDialogManagerDoes) {
  // MS Shell Dlg 8 pt at 96 dpi: 52 letters in 311 pixels, 13 high.
  const BaseUnits base = BaseUnitsFromLetters(311, 13);
  EXPECT_EQ(base.width, 6);
  EXPECT_EQ(base.height, 13);
  EXPECT_EQ(BaseUnitsFromLetters(338, 16).width, 7);
}

TEST(DialogUnitsTest, ScalesTheTemplateToTheFont) {
  const BaseUnits base = {6, 13};
  EXPECT_TRUE(ToPixels(kDialogArea, base) == (UnitRect{0, 0, 326, 101}));
  EXPECT_TRUE(ToPixels(kTotalBarArea, base) == (UnitRect{9, 10, 315, 20}));
  EXPECT_TRUE(ToPixels(kFileBarArea, base) == (UnitRect{9, 29, 315, 20}));
  EXPECT_TRUE(ToPixels(kUpdateButtonArea, base) == (UnitRect{9, 59, 153, 39}));
  EXPECT_TRUE(ToPixels(kExitButtonArea, base) == (UnitRect{171, 59, 153, 39}));
}

}  // namespace
}  // namespace deltaup
