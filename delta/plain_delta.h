// A delta in the "%XDZ004%" container made without the matcher: what the
// new bytes share with the old at their start and end is copied from the
// old file, the rest carried as patch data. It needs zlib and an MD5 alone,
// so that tests of an edition without the delta writer (Windows) make their
// fixtures with it.
#ifndef DELTAUP_DELTA_PLAIN_DELTA_H_
#define DELTAUP_DELTA_PLAIN_DELTA_H_

#include <cstdint>
#include <string>

namespace deltaup {

struct PlainDelta {
  std::string bytes;  // the whole delta file
  uint32_t instruction_count = 0;
};

// The delta that makes new_bytes from old_bytes, from_name and to_name in its
// header (from_name names the old file in the control too). False only when
// memory for compressing runs out.
bool MakePlainDelta(const std::string& old_bytes, const std::string& new_bytes,
                    const std::string& from_name, const std::string& to_name, PlainDelta* out);

}  // namespace deltaup

#endif  // DELTAUP_DELTA_PLAIN_DELTA_H_
