// The xdelta 1.1 container: magic, header words, names, patch data, the
// serialized control and the tail that locates it.
#ifndef DELTAUP_DELTA_DELTA_FILE_H_
#define DELTAUP_DELTA_DELTA_FILE_H_

#include <cstdint>

#include "delta/handle.h"

namespace deltaup::delta {

enum : uint32_t {
  kNoVerifyFlag = 1,
  kFromCompressedFlag = 2,
  kToCompressedFlag = 4,
  kSegmentsCompressedFlag = 8,
};

extern const char kDeltaMagic1_1[9];    // "%XDZ004%"
extern const char kDeltaMagic1_0_4[9];  // "%XDZ003%"
extern const char kDeltaMagic1_0[9];    // "%XDZ002%"
const uint32_t kDeltaHeaderBytes = 32;
const uint32_t kDeltaTailBytes = 12;

struct DeltaPatch {
  ApplyContext* context;
  const char* delta_path;
  uint32_t flags;
  gboolean has_trailer;
  char magic[8];
  int16_t from_name_len;
  int16_t to_name_len;
  char* from_name;
  char* to_name;
  uint32_t data_offset;
  uint32_t control_offset;
  uint32_t control_end;
  DeltaReadHandle* delta_in;
  XdeltaControl* control;
  gboolean control_converted;  // read from a version-0 control
  XdeltaSourceInfo* data_source;
  XdeltaSourceInfo* from_source;
};

// Reads the delta at delta_path (which must outlive the result) in context,
// whose no_verify it sets from the delta's flags. Returns none after
// printing why; then nothing it opened is left open.
DeltaPatch* ReadDeltaPatch(ApplyContext* context, const char* delta_path);
// The same for a delta about to be applied: its patch data is inflated
// ahead, on a thread of its own, while the control is read.
DeltaPatch* ReadDeltaPatchToApply(ApplyContext* context, const char* delta_path);
// The same over a descriptor the caller keeps open; delta_name names it in
// messages.
DeltaPatch* ReadDeltaPatchToApplyFd(ApplyContext* context, int fd, const char* delta_name);

// Releases the record, its names and its control (not the handle, which the
// patch command releases itself).
void FreeDeltaPatch(DeltaPatch* patch);

}  // namespace deltaup::delta

#endif  // DELTAUP_DELTA_DELTA_FILE_H_
