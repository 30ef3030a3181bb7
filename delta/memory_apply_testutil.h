// The delta library's own apply, over plain memory handles of our tests
// rather than the driver's: what any reader of a delta would make of it.
#ifndef DELTAUP_DELTA_MEMORY_APPLY_TESTUTIL_H_
#define DELTAUP_DELTA_MEMORY_APPLY_TESTUTIL_H_

#include <string>

// Applies the delta file's bytes to old_bytes with xdp_apply_delta; false
// when the library refuses the control or fails to apply it (which
// includes a length or MD5 that differs from the control's).
bool ApplyWithLibrary(const std::string& delta_bytes, const std::string& old_bytes,
                      std::string* new_bytes);

#endif  // DELTAUP_DELTA_MEMORY_APPLY_TESTUTIL_H_
