// What applying one delta comes to, as ApplyDeltaPatch returns it.
#ifndef DELTAUP_DELTA_APPLY_RESULT_H_
#define DELTAUP_DELTA_APPLY_RESULT_H_

namespace deltaup::delta {

enum class Result : int {
  Applied = 0,
  DeltaUnreadable = -1,
  OutputNotCreated = -2,
  GzipOutputFailed = -3,
  SourceNotOpened = -4,
  SourceLengthDiffers = -5,
  ApplyFailed = -6,
  OutputNotClosed = -7,
};

}  // namespace deltaup::delta

#endif  // DELTAUP_DELTA_APPLY_RESULT_H_
