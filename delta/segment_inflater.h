// A compressed segment's gzip stream, inflated in steps of
// INFLATE_STEP_BYTES. A segment of at most WHOLE_SEGMENT_LIMIT bytes either
// way (its trailer gives the inflated size) is also inflated in one call of
// libdeflate (about twice zlib's speed), on a thread of its own unless it is
// small: zlib serves the steps until those bytes are there, and they are
// handed out from then on. A larger segment, or one libdeflate refuses, is
// inflated with zlib alone, so that a damaged stream yields the same steps
// as ever. Compressed bytes are read from the file at their own offset, so
// that no file position is shared with the handle or with another inflater.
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

// The most compressed or inflated bytes of a segment inflated whole.
const size_t WHOLE_SEGMENT_LIMIT = 64u << 20;

struct SegmentInflater;

// The stream of the segment from start to end of fd (which must outlive
// it). The end only bounds the whole inflate: as read, a stream runs to its
// own end, wherever the segment was said to end.
SegmentInflater* new_segment_inflater(int fd, uint32_t start, uint32_t end);
void free_segment_inflater(SegmentInflater* inflater);

// Inflates the next step into bytes (room for INFLATE_STEP_BYTES): the
// count made, 0 at the stream's end, -1 when the stream is damaged (errno
// left as it was) or cannot be read (errno set). A failure stays: every
// later step fails with the same errno.
ssize_t inflate_step(SegmentInflater* inflater, guint8* bytes);

}  // namespace deltaup::delta

#endif  // DELTAUP_DELTA_SEGMENT_INFLATER_H_
