// The main dialog's layout in dialog units, and their size in pixels for a
// font: a horizontal unit is a quarter of the font's average character
// width, a vertical unit an eighth of its height.
#ifndef DELTAUP_PLATFORM_GTK_DIALOG_UNITS_H_
#define DELTAUP_PLATFORM_GTK_DIALOG_UNITS_H_

namespace deltaup {

struct UnitRect {
  int x, y, width, height;
};

// The dialog's client area and its controls, in dialog units: the
// template's bars and buttons, with a line above the bars and a label under
// them, and a right margin as wide as the left.
constexpr UnitRect kDialogArea = {0, 0, 222, 86};
constexpr UnitRect kIntroLineArea = {6, 4, 210, 10};
constexpr UnitRect kTotalBarArea = {6, 16, 210, 12};
constexpr UnitRect kFileBarArea = {6, 28, 210, 12};
constexpr UnitRect kFileCountArea = {6, 42, 210, 10};
constexpr UnitRect kUpdateButtonArea = {6, 56, 102, 24};
constexpr UnitRect kExitButtonArea = {114, 56, 102, 24};

// A font's base units: average character width and height in pixels.
struct BaseUnits {
  int width, height;
};

// The average width as the dialog manager takes it: from the extent of the
// 52 letters A-Z and a-z, rounded.
BaseUnits BaseUnitsFromLetters(int letters_width, int height);

UnitRect ToPixels(const UnitRect& units, const BaseUnits& base);

// The client area in pixels. Its width is taken from the bars, whose
// rounded pixels leave then the same margin on the right as on the left.
UnitRect DialogPixels(const BaseUnits& base);

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_GTK_DIALOG_UNITS_H_
