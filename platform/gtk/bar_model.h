// What a progress bar shows, kept the way the system's progress control keeps
// it: a range (0 to 100 at first) and a position held inside the range.
#ifndef DELTAUP_PLATFORM_GTK_BAR_MODEL_H_
#define DELTAUP_PLATFORM_GTK_BAR_MODEL_H_

namespace deltaup {

class BarModel {
 public:
  // A position outside the new range is moved to its nearer end. A range
  // whose maximum is below its minimum is taken as empty, at the minimum.
  void SetRange(int minimum, int maximum);
  void SetPosition(int position);

  int position() const { return position_; }
  // The filled part, 0 to 1; an empty range shows nothing filled.
  double Fraction() const;

 private:
  int Clamped(int position) const;

  int minimum_ = 0;
  int maximum_ = 100;
  int position_ = 0;
};

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_GTK_BAR_MODEL_H_
