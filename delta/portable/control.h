// The delta's control as the delta library serializes it: two big-endian
// words (the type, and the size the library's reader allocates for it), then
// the fields with no tags, every number base-128 with the low group first
// and at most five groups, every flag one byte (any value but 0 is true),
// digests 16 raw bytes, names a length and their bytes:
//   current control (0x8003): to_md5, to_len, has_data, source count; per
//     source: name, md5, len, isdata, sequential; instruction count; per
//     instruction: index, offset, length.
//   version-0 control (0x2003): normalized, data length, the output's md5,
//     real_md5 and length, source count; per source: md5, real_md5, length;
//     instruction count (its instructions are not read: see ReadControl).
// The size word must be what the library counts for the fields read, as
// the Linux driver requires; bytes after the control are ignored.
#ifndef DELTAUP_DELTA_PORTABLE_CONTROL_H_
#define DELTAUP_DELTA_PORTABLE_CONTROL_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "delta/portable/gzip_steps.h"
#include "delta/portable/md5_digest.h"

namespace deltaup {

const uint32_t kCurrentControlType = 0x8003;
const uint32_t kVersion0ControlType = 0x2003;

struct ControlSource {
  std::string name;
  Md5Bytes md5;
  uint32_t length = 0;
  bool isdata = false;
  bool sequential = false;
};

struct ControlInstruction {
  uint32_t index = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
};

struct Control {
  Md5Bytes to_md5;
  uint32_t to_len = 0;
  bool has_data = false;
  std::vector<ControlSource> sources;
  // In blocks, not one array: a delta of millions of copies grows it
  // without copying it or holding twice its size.
  std::deque<ControlInstruction> instructions;
  uint32_t instruction_count = 0;  // read, whether kept or not
  bool from_version0 = false;
};

// Why a control could not be read; each has its own report.
enum class ControlFailure {
  None,
  ShortRead,           // "read failed: ..."
  Corrupt,             // the library's "Delta control is corrupt"
  BadSourceIndex,      // "Instruction references out-of-range source index: N"
  Version0WithInstructions,
};

struct ControlReading {
  ControlFailure failure = ControlFailure::None;
  uint32_t bad_index = 0;
  Control control;
};

// Reads the control from the stream. A version-0 control is converted as
// the library converts it: the output's real_md5 and length, a first source
// "(patch data)" of the data length whose md5 is the output's md5 with the
// last byte 0, then each source "unnamed" with its md5 and length. One with
// instructions is refused (the library aborts on those).
ControlReading ReadControl(SegmentStream& stream);
// The same reading and checks, without keeping the instructions (a large
// delta's take more memory than the rest of its apply): they are read again
// from the start with ReadInstructions, as often as needed.
ControlReading ReadControlHead(SegmentStream& stream);

enum class InstructionsRead { All, Stopped, Failed };
// Gives each instruction of a control ReadControlHead has read to visit,
// until visit returns false (Stopped); Failed when the stream fails.
InstructionsRead ReadInstructions(SegmentStream& stream,
                                  const std::function<bool(const ControlInstruction&)>& visit);

}  // namespace deltaup

#endif  // DELTAUP_DELTA_PORTABLE_CONTROL_H_
