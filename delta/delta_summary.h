// What a delta's control says of the output it builds, read from the
// delta's bytes in memory; for looking at a delta that may never be applied.
#ifndef DELTAUP_DELTA_DELTA_SUMMARY_H_
#define DELTAUP_DELTA_DELTA_SUMMARY_H_

#include <cstddef>
#include <cstdint>

namespace deltaup::delta {

struct DeltaSummary {
  uint8_t to_md5[16];
  uint32_t to_len;
};

// Fills summary from the container held in bytes (the three magics the
// reader accepts, plain or gzip control segment). True when its control is
// of the current type and its digest and length can be read; a version-0
// control gives false. Only the start of the control is read. Prints
// nothing, raises no event and leaves the driver's state (no_verify) alone.
bool ReadDeltaSummary(const uint8_t* bytes, size_t size, DeltaSummary* summary);

}  // namespace deltaup::delta

#endif  // DELTAUP_DELTA_DELTA_SUMMARY_H_
