// apply_delta_patch in a context the caller makes, for callers that set
// more of it than DeltaApplySettings holds (the tests, for one).
#ifndef DELTAUP_DELTA_PATCH_COMMAND_H_
#define DELTAUP_DELTA_PATCH_COMMAND_H_

#include "delta/apply_context.h"

// The results and messages of apply_delta_patch. The context must not be
// in use by another call meanwhile.
int apply_delta_patch_in(deltaup::delta::ApplyContext* context, const char* delta_path,
                         const char* source_path, const char* output_path);

#endif  // DELTAUP_DELTA_PATCH_COMMAND_H_
