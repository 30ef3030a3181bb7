/*
 * Keeps a progress position inside its range and turns it into a filled fraction.
 */
#include "platform/gtk/bar_model.h"

#include <algorithm>

namespace deltaup {

void BarModel::SetRange(int minimum, int maximum) {
  minimum_ = minimum;
  maximum_ = std::max(minimum, maximum);
  // Comes after both ends are set, since std::clamp needs minimum_ <= maximum_.
  position_ = Clamped(position_);
}

void BarModel::SetPosition(int position) { position_ = Clamped(position); }

double BarModel::Fraction() const {
  if (maximum_ == minimum_) return 0.0;
  // Subtracting as double keeps INT_MIN..INT_MAX from overflowing int.
  return (static_cast<double>(position_) - minimum_) /
         (static_cast<double>(maximum_) - minimum_);
}

int BarModel::Clamped(int position) const {
  return std::clamp(position, minimum_, maximum_);
}

}  // namespace deltaup
