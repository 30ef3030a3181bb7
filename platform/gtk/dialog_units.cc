/*
 * Converts dialog units to pixels by scaling each coordinate with the font's base units and
 * rounding it separately.
 */
#include "platform/gtk/dialog_units.h"

namespace deltaup {
namespace {

// value * numerator / denominator, rounded half away from zero.
int ScaleRounded(int value, int numerator, int denominator) {
  // Widened so that the product cannot overflow int before the division.
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : (product - half) / denominator);
}

}  // namespace

BaseUnits BaseUnitsFromLetters(int letters_width, int height) {
  // Rounds the average over 52 letters: 311 / 26 is 11, and (11 + 1) / 2 gives 6.
  return {(letters_width / 26 + 1) / 2, height};
}

UnitRect ToPixels(const UnitRect& units, const BaseUnits& base) {
  return {ScaleRounded(units.x, base.width, 4),
          ScaleRounded(units.y, base.height, 8),
          ScaleRounded(units.width, base.width, 4),
          ScaleRounded(units.height, base.height, 8)};
}

UnitRect DialogPixels(const BaseUnits& base) {
  UnitRect area = ToPixels(kDialogArea, base);
  const UnitRect bar = ToPixels(kTotalBarArea, base);
  // With a base width of 7 this is 11 + 368 + 11 = 390, where scaling 222 directly gives 389 and
  // uneven margins.
  area.width = bar.x + bar.width + bar.x;
  return area;
}

}  // namespace deltaup
