// A gzip segment of the delta file, inflated with ISA-L as it is read. The
// inflated bytes wait in the handle's buffer, and reads of any size are taken
// straight from it. The digest of the bytes handed out is made only when it
// is asked for (the library asks for the patch data's only after an output
// failed its check), from the bytes kept or by inflating them again, so that
// reading costs no MD5 at all. A kept segment (the control, walked by
// CheckControl before the library reads it) keeps every inflated byte from
// its start, so that setting it again starts again from them instead of
// inflating it a second time. The patch data can be inflated ahead, on a
// thread of its own, while the control is walked and read.
#ifndef DELTAUP_DELTA_INFLATED_SEGMENT_H_
#define DELTAUP_DELTA_INFLATED_SEGMENT_H_

#include <cstring>

#include "delta/handle.h"

namespace deltaup::delta {

// Makes fh read the gzip stream that starts at start. With keep, the bytes
// are kept; a kept segment of the same start and end, still whole, is then
// not inflated again: reading starts again from its first byte. The digest
// starts again from the first byte either way.
void StartInflatedSegment(DeltaReadHandle* fh, uint32_t start, uint32_t end, bool keep);

// Starts inflating the gzip segment from start to end ahead, on a thread of
// its own, for a later StartInflatedSegment of it without keep, which then
// takes the steps made; one that is never read is dropped with
// DropSegmentAhead, which ReleaseReadHandle calls.
void InflateSegmentAhead(DeltaReadHandle* fh, uint32_t start, uint32_t end);
void DropSegmentAhead(DeltaReadHandle* fh);

// The in_read and in_close callbacks of an inflated segment: count bytes, or
// false (errno set, or 0 where the stream ends or is damaged).
gboolean GzipRead(DeltaReadHandle* fh, guint8* bytes, size_t count);
gboolean GzipCloseIn(DeltaReadHandle* fh);

// Puts into fh->digest the MD5 of the bytes handed out from digest_start up
// to position (of none under no_verify). False when they cannot be
// inflated again.
bool InflatedDigest(DeltaReadHandle* fh);

// Reads count bytes of the segment outside the digest, as CheckControl
// walks a control from its start before the library reads it: position
// counts, and an inflated segment's digest starts after them.
gboolean ReadUnfed(DeltaReadHandle* fh, guint8* bytes, size_t count);

// One byte, as ReadUnfed, straight from the buffer when it is there.
inline gboolean ReadUnfedByte(DeltaReadHandle* fh, guint8* byte) {
  if (fh->gzip_buffer_start < fh->gzip_buffer_end) {
    *byte = fh->gzip_buffer[fh->gzip_buffer_start++];
    fh->digest_start = ++fh->position;
    return TRUE;
  }
  return ReadUnfed(fh, byte, 1);
}

// Takes count bytes for the library, as GzipRead, straight from the buffer
// when they are all there.
inline gboolean TakeInflated(DeltaReadHandle* fh, guint8* bytes, size_t count) {
  if (fh->gzip_buffer_end - fh->gzip_buffer_start < count) return GzipRead(fh, bytes, count);
  memcpy(bytes, fh->gzip_buffer + fh->gzip_buffer_start, count);
  fh->gzip_buffer_start += count;
  return TRUE;
}

// Moves the segment's reading to offset, for a copy from a source the delta
// does not mark sequential, whose instructions name any offsets: forward by
// inflating past the bytes between, backward by starting the segment again
// with its bytes kept, so that later moves back find them. False after a
// message.
gboolean SeekInflated(DeltaReadHandle* fh, uint32_t offset);

// The stream copy out of an inflated segment: the next length bytes reach
// the destination through WriteCopiedRun in whole runs of the buffer,
// each a number of kCopyPieceBytes pieces, so that a damaged stream leaves
// written what a copy piece by piece leaves. False after a message.
gboolean CopyInflated(DeltaReadHandle* from, DeltaWriteHandle* to, size_t length);

}  // namespace deltaup::delta

#endif  // DELTAUP_DELTA_INFLATED_SEGMENT_H_
