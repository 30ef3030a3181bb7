// A gzip segment inflated ahead of its reader, on a thread of its own, at
// most kAheadSteps steps ahead: the delta's patch data is inflated while the
// control is still being walked and read. The steps come out as a
// SegmentInflater's would, its end and any failure included, only sooner.
#ifndef DELTAUP_DELTA_INFLATE_AHEAD_H_
#define DELTAUP_DELTA_INFLATE_AHEAD_H_

#include "delta/segment_inflater.h"

namespace deltaup::delta {

struct InflateAhead;

// Starts inflating the segment from start to end of fd (which must outlive
// it).
InflateAhead* StartInflateAhead(int fd, uint32_t start, uint32_t end);

// Waits for the next step and returns its count, with *bytes set to its
// bytes until the next call; 0 at the stream's end and -1 (errno as the
// step left it) on a failure, which then repeat.
ssize_t NextInflatedStep(InflateAhead* ahead, const guint8** bytes);

// Stops the thread and frees everything.
void StopInflateAhead(InflateAhead* ahead);

}  // namespace deltaup::delta

#endif  // DELTAUP_DELTA_INFLATE_AHEAD_H_
