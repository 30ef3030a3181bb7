// A walk over a serialized control before the delta library reads it. The
// library trusts the bytes too far: it reads a number of any length into a
// fixed buffer on its stack, aborts the process when it converts a version-0
// control with instructions, allocates whatever the control's size word says
// (up to 2 GiB), leaks the control when an instruction names no source, and
// does not return on some controls of other types. The
// walk follows the layout the library's serializer writes: two big-endian
// words, the type and the size the control takes in memory once read (as
// the serializer counts it), then these, every number base-128, low group
// first, five groups at most:
//   current control: to_md5[16], to_len, has_data (1 byte), source count;
//     per source: name length and bytes, md5[16], len, isdata (1 byte),
//     sequential (1 byte); instruction count; per instruction: index,
//     offset, length.
//   version-0 control: normalized (1 byte), data length, the output's md5[16],
//     real_md5[16] and length, source count; per source: md5[16],
//     real_md5[16], length; instruction count.
#ifndef DELTAUP_DELTA_CONTROL_CHECK_H_
#define DELTAUP_DELTA_CONTROL_CHECK_H_

#include "delta/handle.h"

namespace deltaup::delta {

// Reads the control from the start of the segment fh is set to. True when
// the library may read it, with *is_version0 set for a version-0 control;
// false after a message: the handle's for a short read; "Delta control is
// corrupt" for another type, an overlong number or a size word that differs
// from the size counted; the library's out-of-range source index event, as
// the library would deliver it; "%s: version 1.0 delta control with
// instructions is unsupported\n" with delta_path.
bool CheckControl(DeltaReadHandle* fh, const char* delta_path, gboolean* is_version0);

}  // namespace deltaup::delta

#endif  // DELTAUP_DELTA_CONTROL_CHECK_H_
