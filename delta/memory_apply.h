// The delta library's own apply, over plain memory handles rather than the
// driver's: what another reader would make of a delta we wrote. For the
// tests and the benchmarks, which hold every delta to it.
#ifndef DELTAUP_DELTA_MEMORY_APPLY_H_
#define DELTAUP_DELTA_MEMORY_APPLY_H_

#include <string>

namespace deltaup::delta {

// Applies the delta file's bytes ("%XDZ004%" or "%XDZ003%", segments gzip'd
// or not) to old_bytes with xdp_apply_delta; false when the container is
// damaged, or the library refuses the control or fails to apply it (which
// includes a length or MD5 that differs from the control's).
bool ApplyWithLibrary(const std::string& delta_bytes, const std::string& old_bytes,
                      std::string* new_bytes);

}  // namespace deltaup::delta

#endif  // DELTAUP_DELTA_MEMORY_APPLY_H_
