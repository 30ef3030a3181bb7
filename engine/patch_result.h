// The outcome of one patch step.
#ifndef DELTAUP_ENGINE_PATCH_RESULT_H_
#define DELTAUP_ENGINE_PATCH_RESULT_H_

namespace deltaup {

enum class PatchResult {
  Updated = 0,
  Skipped = 1,       // the installed file already is the new version
  FileNotFound = 2,  // returned by nothing: a missing file is a CrcMismatch;
                     // kept for its value and its report text
  CrcMismatch = 3,   // also a missing or unreadable installed file
  Failed = 4,
  NotEnoughDiskSpace = 5,
};

}  // namespace deltaup

#endif  // DELTAUP_ENGINE_PATCH_RESULT_H_
