// Our delta generator: the matcher's pieces turned into the patch data and
// the control, each as one gzip member, ready for the container.
#ifndef DELTAUP_DELTA_DELTA_GENERATOR_H_
#define DELTAUP_DELTA_DELTA_GENERATOR_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "delta/control_writer.h"
#include "delta/matcher.h"

namespace deltaup {

struct GeneratedDelta {
  std::vector<uint8_t> data_member;     // the patch data, one gzip member
  std::vector<uint8_t> control_member;  // the serialized control, one gzip member
  uint32_t to_length = 0;
  uint32_t instruction_count = 0;
  uint8_t to_md5[16] = {};
};

// The control and the patch data that make new_bytes from old_bytes, the old
// file named old_name in the control; the patch data source is marked
// sequential, the old file is not. False only when the index cannot be had.
bool BuildDeltaControl(const uint8_t* old_bytes, size_t old_size, const uint8_t* new_bytes,
                       size_t new_size, const std::string& old_name, DeltaControl* control,
                       std::vector<uint8_t>* patch_data, std::string* error);

// The whole delta of the files open as old_fd and new_fd (their lengths
// given); false with *error set when it cannot be made, among them when its
// index needs more memory than the machine has available.
bool GenerateDelta(int old_fd, size_t old_size, int new_fd, size_t new_size,
                   const std::string& old_name, GeneratedDelta* out, std::string* error);

}  // namespace deltaup

#endif  // DELTAUP_DELTA_DELTA_GENERATOR_H_
