// The patch command in a context the caller makes: ApplyDeltaPatch and
// ApplyDeltaPatchFds (delta/delta.h) make one for the call; callers
// that set more of it than DeltaApplySettings holds (the tests, for one)
// make their own.
#ifndef DELTAUP_DELTA_PATCH_COMMAND_H_
#define DELTAUP_DELTA_PATCH_COMMAND_H_

#include "delta/apply_context.h"
#include "delta/apply_result.h"
#include "delta/delta.h"

namespace deltaup::delta {

// The results and messages of ApplyDeltaPatch and ApplyDeltaPatchFds.
// The context must not be in use by another call meanwhile.
Result ApplyInContext(ApplyContext* context, const char* delta_path, const char* source_path,
                      const char* output_path);
Result ApplyInContext(ApplyContext* context, const DeltaPatchFiles& files);

}  // namespace deltaup::delta

#endif  // DELTAUP_DELTA_PATCH_COMMAND_H_
