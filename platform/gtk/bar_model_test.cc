/*
 * Checks the bar's starting state, its clamping and its fraction, including empty, reversed and
 * full-int ranges.
 */
#include "platform/gtk/bar_model.h"

#include <gtest/gtest.h>

#include <climits>

namespace deltaup {
namespace {

TEST(BarModelTest, StartsAtZeroOfAHundred) {
  BarModel bar;
  EXPECT_EQ(bar.position(), 0);
  bar.SetPosition(40);
  EXPECT_DOUBLE_EQ(bar.Fraction(), 0.4);
}

TEST(BarModelTest, HoldsThePositionInsideTheRange) {
  struct Case {
    int minimum, maximum, position, shown;
    double fraction;
  } const cases[] = {
      {0, 145, 145, 145, 1.0},    // the last record begun fills the bar
      {0, 145, 146, 145, 1.0},
      {0, 4, -3, 0, 0.0},
      {10, 20, 15, 15, 0.5},
      {0, 0, 7, 0, 0.0},          // an empty range fills nothing
      {5, 1, 9, 5, 0.0},          // a reversed range is empty
      {INT_MIN, INT_MAX, INT_MAX, INT_MAX, 1.0},
  };
  for (const Case& c : cases) {
    BarModel bar;
    // The range must come first: under the initial 0 to 100, a position of 145 would be cut to 100
    // and stay there.
    bar.SetRange(c.minimum, c.maximum);
    bar.SetPosition(c.position);
    EXPECT_EQ(bar.position(), c.shown) << c.minimum << ".." << c.maximum;
    EXPECT_DOUBLE_EQ(bar.Fraction(), c.fraction) << c.minimum << ".." << c.maximum;
  }
}

TEST(BarModelTest, ANarrowerRangeMovesThePositionIn) {
  BarModel bar;
  bar.SetPosition(90);
  bar.SetRange(0, 3);
  EXPECT_EQ(bar.position(), 3);
  // Widening does not bring back the earlier 90, because the clamped 3 replaced it.
  bar.SetRange(0, 145);
  EXPECT_EQ(bar.position(), 3);
}

}  // namespace
}  // namespace deltaup
