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
  EXPECT_TRUE(DialogPixels(base) == (UnitRect{0, 0, 333, 140}));
  EXPECT_TRUE(ToPixels(kIntroLineArea, base) == (UnitRect{9, 7, 315, 16}));
  EXPECT_TRUE(ToPixels(kTotalBarArea, base) == (UnitRect{9, 26, 315, 20}));
  EXPECT_TRUE(ToPixels(kFileBarArea, base) == (UnitRect{9, 46, 315, 20}));
  EXPECT_TRUE(ToPixels(kFileCountArea, base) == (UnitRect{9, 68, 315, 16}));
  EXPECT_TRUE(ToPixels(kUpdateButtonArea, base) == (UnitRect{9, 91, 153, 39}));
  EXPECT_TRUE(ToPixels(kExitButtonArea, base) == (UnitRect{171, 91, 153, 39}));
}

// Whatever the font, the bars and the exit button end as far from the
// right edge as they start from the left, give or take a rounded pixel for
// the button.
TEST(DialogUnitsTest, TheRightMarginIsTheLeftOne) {
  for (const BaseUnits base : {BaseUnits{6, 13}, BaseUnits{7, 16}, BaseUnits{9, 19}}) {
    const int width = DialogPixels(base).width;
    const UnitRect bar = ToPixels(kTotalBarArea, base);
    const UnitRect exit = ToPixels(kExitButtonArea, base);
    EXPECT_EQ(width - (bar.x + bar.width), bar.x) << base.width;
    EXPECT_NEAR(width - (exit.x + exit.width), bar.x, 1) << base.width;
  }
}

}  // namespace
}  // namespace deltaup
