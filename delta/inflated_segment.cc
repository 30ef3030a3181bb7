/*
 * Serves reads, copies, seeks and digests of a gzip segment from the bytes between
 * gzip_buffer_start and gzip_buffer_end, inflating another step when they run out.
 * StartInflatedSegment chooses the stream: an inflater filling the handle's own buffer, or a
 * segment already being inflated ahead, whose steps are borrowed as the buffer. GzipRead does not
 * move position, so its callers must. While a segment is kept, a byte's index in the buffer equals
 * its position, which seeking and digesting rely on.
 */
#include "delta/inflated_segment.h"

#include <algorithm>
#include <cerrno>

#include "delta/diagnostics.h"
#include "delta/inflate_ahead.h"

namespace deltaup::delta {

namespace {

SegmentInflater* InflaterOf(DeltaReadHandle* fh) {
  return static_cast<SegmentInflater*>(fh->in_stream);
}

void SetBufferSize(DeltaReadHandle* fh, size_t size) {
  // g_realloc preserves the bytes already inflated, which a kept segment still needs, and aborts
  // when memory runs out, so the result is not checked.
  fh->gzip_buffer = static_cast<guint8*>(g_realloc(fh->gzip_buffer, size));
  fh->gzip_buffer_size = size;
}

// Room for one more step after the buffer's bytes: a kept segment grows its
// buffer (to at most the context's kept_segment_limit); any other starts it
// again.
void MakeRoom(DeltaReadHandle* fh) {
  const size_t kept_segment_limit = fh->context->kept_segment_limit;
  // Past the limit the segment stops being kept and its early bytes are given up. That loses
  // nothing unread, as refill runs only on a used-up buffer.
  if (fh->segment_kept && fh->gzip_buffer_end + INFLATE_STEP_BYTES > kept_segment_limit)
    fh->segment_kept = FALSE;
  if (!fh->segment_kept) {
    fh->gzip_buffer_start = fh->gzip_buffer_end = 0;
    if (fh->gzip_buffer_size != INFLATE_STEP_BYTES) SetBufferSize(fh, INFLATE_STEP_BYTES);
    return;
  }
  size_t needed = fh->gzip_buffer_end + INFLATE_STEP_BYTES;
  // Doubling keeps reallocations few: a full buffer of four steps needs five and gets eight, if
  // the limit allows. The check above ensures that the limit is at least what is needed.
  if (needed > fh->gzip_buffer_size)
    SetBufferSize(fh, std::min(std::max(needed, 2 * fh->gzip_buffer_size), kept_segment_limit));
}

// A segment inflated ahead: its next step, in the thread's own memory, is
// the buffer.
bool TakeStepAhead(DeltaReadHandle* fh) {
  const guint8* bytes = nullptr;
  ssize_t got = NextInflatedStep(static_cast<InflateAhead*>(fh->in_stream), &bytes);
  if (got <= 0) return false;
  // Borrowed only until the next call to NextInflatedStep, which is made once these bytes are used
  // up. Nothing writes through the pointer.
  fh->gzip_buffer = const_cast<guint8*>(bytes);
  fh->gzip_buffer_start = 0;
  fh->gzip_buffer_end = static_cast<size_t>(got);
  return true;
}

// Inflates the next step into the buffer, all of whose bytes have been
// handed out; false when the stream has ended or cannot be inflated.
bool refill(DeltaReadHandle* fh) {
  if (fh->segment_ahead) return TakeStepAhead(fh);
  MakeRoom(fh);
  ssize_t got = inflate_step(InflaterOf(fh), fh->gzip_buffer + fh->gzip_buffer_end);
  if (got <= 0) return false;
  fh->gzip_buffer_end += static_cast<size_t>(got);
  return true;
}

// Feeds the segment's inflated bytes from..to, inflated again from the
// file, into ctx.
bool FeedInflatedAgain(const DeltaReadHandle* fh, uint32_t from, uint32_t to, Md5Context* ctx) {
  // A separate inflater, so the handle's own stream and buffer keep their place.
  SegmentInflater* inflater = new_segment_inflater(fh->fd, fh->seg_start, fh->seg_end);
  guint8* step = static_cast<guint8*>(g_malloc(INFLATE_STEP_BYTES));
  uint32_t at = 0;
  bool ok = true;
  while (at < to) {
    ssize_t got = inflate_step(inflater, step);
    if (got <= 0) {
      ok = false;
      break;
    }
    // The step covers at to end, cut off at to. With steps of 65536 bytes, from 100000 and to
    // 150000, the first step is skipped, the second feeds its last 31072 bytes and the third its
    // first 18928.
    uint32_t end = at + std::min(static_cast<uint32_t>(got), to - at);
    if (end > from) {
      uint32_t first = std::max(at, from);
      Md5Update(ctx, step + (first - at), end - first);
    }
    at = end;
  }
  g_free(step);
  free_segment_inflater(inflater);
  return ok;
}

bool IsKept(const DeltaReadHandle* fh, uint32_t start, uint32_t end) {
  // kept_start and kept_end are recorded for segments that are not kept too, so segment_kept has
  // to be tested with them.
  return fh->in_compressed && fh->segment_kept && fh->kept_start == start && fh->kept_end == end;
}

gboolean AheadCloseIn(DeltaReadHandle* fh) {
  StopInflateAhead(static_cast<InflateAhead*>(fh->in_stream));
  fh->in_stream = nullptr;
  fh->segment_ahead = FALSE;
  // Must be cleared, not freed: the memory went with the thread's steps, and a later g_realloc or
  // g_free would otherwise be given it.
  fh->gzip_buffer = nullptr;  // the thread's
  fh->gzip_buffer_start = fh->gzip_buffer_end = 0;
  return TRUE;
}

// The segment inflated ahead becomes the handle's stream; the handle's own
// buffer is not needed while it is read.
void AdoptAhead(DeltaReadHandle* fh) {
  fh->in_stream = fh->ahead;
  // Ownership moves to in_stream, so DropSegmentAhead cannot stop the same thread a second time.
  fh->ahead = nullptr;
  fh->in_close = AheadCloseIn;
  fh->segment_ahead = TRUE;
  g_free(fh->gzip_buffer);
  fh->gzip_buffer = nullptr;
  // A size of 0 makes MakeRoom allocate a new buffer for the next segment that inflates into its
  // own.
  fh->gzip_buffer_size = 0;
}

}  // namespace

void InflateSegmentAhead(DeltaReadHandle* fh, uint32_t start, uint32_t end) {
  DropSegmentAhead(fh);
  g_assert(fh->fd >= 0);
  fh->ahead = StartInflateAhead(fh->fd, start, end);
  fh->ahead_start = start;
  fh->ahead_end = end;
}

void DropSegmentAhead(DeltaReadHandle* fh) {
  if (fh->ahead != nullptr) StopInflateAhead(static_cast<InflateAhead*>(fh->ahead));
  fh->ahead = nullptr;
}

void StartInflatedSegment(DeltaReadHandle* fh, uint32_t start, uint32_t end, bool keep) {
  fh->position = 0;
  fh->digest_start = 0;
  if (keep && IsKept(fh, start, end)) {
    // Only the start is rewound. The bytes inflated so far are read again, then refill appends
    // from where the inflater stopped.
    fh->gzip_buffer_start = 0;
    return;
  }
  // Has to precede the assignments below: it needs the old stream and its close function, and
  // closing an inflater clears segment_kept.
  if (fh->in_stream != nullptr) fh->in_close(fh);
  g_assert(fh->fd >= 0);
  fh->in_read = GzipRead;
  fh->in_compressed = TRUE;
  fh->gzip_buffer_start = fh->gzip_buffer_end = 0;
  // A kept segment needs a buffer that grows, which borrowed steps cannot give, so it never adopts
  // the one ahead.
  if (!keep && fh->ahead != nullptr && fh->ahead_start == start && fh->ahead_end == end) {
    AdoptAhead(fh);
  } else {
    fh->in_stream = new_segment_inflater(fh->fd, start, end);
    fh->in_close = GzipCloseIn;
  }
  fh->segment_kept = keep;
  fh->kept_start = start;
  fh->kept_end = end;
}

gboolean GzipRead(DeltaReadHandle* fh, guint8* bytes, size_t count) {
  // Cleared so that an error left by some earlier call is not reported for this read.
  errno = 0;
  while (count > 0) {
    if (fh->gzip_buffer_start == fh->gzip_buffer_end && !refill(fh)) return FALSE;
    size_t n = std::min(count, fh->gzip_buffer_end - fh->gzip_buffer_start);
    memcpy(bytes, fh->gzip_buffer + fh->gzip_buffer_start, n);
    fh->gzip_buffer_start += n;
    bytes += n;
    count -= n;
  }
  return TRUE;
}

gboolean GzipCloseIn(DeltaReadHandle* fh) {
  free_segment_inflater(InflaterOf(fh));
  fh->in_stream = nullptr;
  fh->segment_kept = FALSE;
  return TRUE;
}

bool InflatedDigest(DeltaReadHandle* fh) {
  Md5Context ctx;
  Md5Init(&ctx);
  const uint32_t from = fh->digest_start;
  const uint32_t to = fh->position;
  bool ok = true;
  // Nothing is fed in these cases, so the digest is that of empty input.
  if (fh->context->no_verify || from == to) {
  } else if (fh->segment_kept) {
    Md5Update(&ctx, fh->gzip_buffer + from, to - from);
  } else {
    ok = FeedInflatedAgain(fh, from, to, &ctx);
  }
  Md5Final(fh->digest, &ctx);
  return ok;
}

gboolean ReadUnfed(DeltaReadHandle* fh, guint8* bytes, size_t count) {
  errno = 0;
  if (!fh->in_read(fh, bytes, count)) return FALSE;
  fh->position += static_cast<uint32_t>(count);
  // Moves the digest's start past these bytes: after reading 16 from position 0, it covers only
  // what follows 16.
  if (fh->in_compressed) fh->digest_start = fh->position;
  return TRUE;
}

gboolean CopyInflated(DeltaReadHandle* from, DeltaWriteHandle* to, size_t length) {
  while (length > 0) {
    size_t available = from->gzip_buffer_end - from->gzip_buffer_start;
    // Takes the rest if it is all here, else whole pieces only. With 5000 bytes left and 2500
    // available the run is 2048; the next is 0, and one piece is joined from the remaining 452 and
    // 572 of the next step.
    size_t run = length <= available ? length : available - available % kCopyPieceBytes;
    if (run == 0) {
      // The next piece runs past the buffer: taken as one read, as before.
      guint8 piece[kCopyPieceBytes];
      size_t n = std::min(length, kCopyPieceBytes);
      if (!GzipRead(from, piece, n)) {
        DeltaError("read failed: %s\n", SystemErrorText());
        return FALSE;
      }
      from->position += static_cast<uint32_t>(n);
      if (!WriteCopiedRun(to, piece, n)) return FALSE;
      length -= n;
      continue;
    }
    const guint8* bytes = from->gzip_buffer + from->gzip_buffer_start;
    from->gzip_buffer_start += run;
    from->position += static_cast<uint32_t>(run);
    if (!WriteCopiedRun(to, bytes, run)) return FALSE;
    length -= run;
  }
  return TRUE;
}

gboolean SeekInflated(DeltaReadHandle* fh, uint32_t offset) {
  if (offset == fh->position) return TRUE;
  // Bytes already dropped can only be had by inflating from the start again. The segment is kept
  // this time, so further seeks back can be met from the buffer.
  if (offset < fh->position && !fh->segment_kept)
    StartInflatedSegment(fh, fh->seg_start, fh->seg_end, true);
  // A kept segment holds every byte from its first up to gzip_buffer_end.
  if (fh->segment_kept && offset <= fh->gzip_buffer_end) {
    fh->gzip_buffer_start = offset;
    fh->position = offset;
    return TRUE;
  }
  guint8 skipped[16 * kCopyPieceBytes];
  while (fh->position < offset) {
    // Skipped bytes are inflated and dropped, at most 16384 at a time: 40000 takes two full reads
    // and one of 7232.
    size_t n = std::min<size_t>(offset - fh->position, sizeof skipped);
    if (!GzipRead(fh, skipped, n)) {
      DeltaError("read failed: %s\n", SystemErrorText());
      return FALSE;
    }
    fh->position += static_cast<uint32_t>(n);
  }
  return TRUE;
}

}  // namespace deltaup::delta
