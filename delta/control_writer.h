// Our own serializer of the delta library's current control (type 0x8003):
// the fields in the order the library reads them, integers as base-128
// varints, no tags (docs/delta-format.md).
#ifndef DELTAUP_DELTA_CONTROL_WRITER_H_
#define DELTAUP_DELTA_CONTROL_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace deltaup {

struct ControlSource {
  std::string name;
  uint8_t md5[16] = {};
  uint32_t length = 0;
  bool is_data = false;
  bool sequential = false;
};

struct ControlInstruction {
  uint32_t index;   // into the sources
  uint32_t offset;  // into that source; 0 for a sequential one
  uint32_t length;
};

struct DeltaControl {
  uint8_t to_md5[16] = {};
  uint32_t to_length = 0;
  bool has_data = false;
  std::vector<ControlSource> sources;
  std::vector<ControlInstruction> instructions;
};

// What the reading library allocates for the control it rebuilds (it refuses
// a control that announces less).
uint32_t ControlMemSize(const DeltaControl& control);

// The control's bytes, as the library's own writer puts them.
std::vector<uint8_t> SerializeDeltaControl(const DeltaControl& control);

}  // namespace deltaup

#endif  // DELTAUP_DELTA_CONTROL_WRITER_H_
