// The main dialog's layout in dialog units, and their size in pixels for a
// font: a horizontal unit is a quarter of the font's average character
// width, a vertical unit an eighth of its height.
#ifndef DELTAUP_PLATFORM_GTK_DIALOG_UNITS_H_
#define DELTAUP_PLATFORM_GTK_DIALOG_UNITS_H_

namespace deltaup {

struct UnitRect {
  int x, y, width, height;
};

// The dialog's client area and its controls, in dialog units.
constexpr UnitRect kDialogArea = {0, 0, 217, 62};
constexpr UnitRect kTotalBarArea = {6, 6, 210, 12};
constexpr UnitRect kFileBarArea = {6, 18, 210, 12};
constexpr UnitRect kUpdateButtonArea = {6, 36, 102, 24};
constexpr UnitRect kExitButtonArea = {114, 36, 102, 24};

// A font's base units: average character width and height in pixels.
struct BaseUnits {
  int width, height;
};

// The average width as the dialog manager takes it: from the extent of the
// 52 letters A-Z and a-z, rounded.
BaseUnits BaseUnitsFromLetters(int letters_width, int height);

UnitRect ToPixels(const UnitRect& units, const BaseUnits& base);

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_GTK_DIALOG_UNITS_H_
