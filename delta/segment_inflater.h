// A compressed segment's gzip stream, inflated with ISA-L (about twice as
// fast as zlib on a delta's data) in steps of INFLATE_STEP_BYTES. Compressed
// bytes are read from the file at their own offset, so that no file
// position is shared with the handle or with another inflater.
#ifndef DELTAUP_DELTA_SEGMENT_INFLATER_H_
#define DELTAUP_DELTA_SEGMENT_INFLATER_H_

#include <glib.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace deltaup::delta {

// Every step asks for this many bytes, whoever reads the stream, so that a
// damaged stream fails at the same byte however it is read.
const size_t INFLATE_STEP_BYTES = 1 << 16;

struct SegmentInflater;

// The stream that starts at offset start of fd (which must outlive it).
SegmentInflater* new_segment_inflater(int fd, uint32_t start);
void free_segment_inflater(SegmentInflater* inflater);

// Inflates the next step into bytes (room for INFLATE_STEP_BYTES): the
// count made, 0 at the stream's end, -1 when the stream is damaged (errno
// left as it was) or cannot be read (errno set). A failure stays: every
// later step fails with the same errno.
ssize_t inflate_step(SegmentInflater* inflater, guint8* bytes);

}  // namespace deltaup::delta

#endif  // DELTAUP_DELTA_SEGMENT_INFLATER_H_
