#include "delta/inflated_segment.h"

#include <algorithm>
#include <cerrno>

#include "delta/diagnostics.h"
#include "delta/inflate_ahead.h"

namespace {

SegmentInflater* segment_inflater(DeltaReadHandle* fh) {
  return static_cast<SegmentInflater*>(fh->in_stream);
}

void set_buffer_size(DeltaReadHandle* fh, size_t size) {
  fh->gzip_buffer = static_cast<guint8*>(g_realloc(fh->gzip_buffer, size));
  fh->gzip_buffer_size = size;
}

// Room for one more step after the buffer's bytes: a kept segment grows its
// buffer (to at most the context's kept_segment_limit); any other starts it
// again.
void make_room(DeltaReadHandle* fh) {
  const size_t kept_segment_limit = fh->context->kept_segment_limit;
  if (fh->segment_kept && fh->gzip_buffer_end + INFLATE_STEP_BYTES > kept_segment_limit)
    fh->segment_kept = FALSE;
  if (!fh->segment_kept) {
    fh->gzip_buffer_start = fh->gzip_buffer_end = 0;
    if (fh->gzip_buffer_size != INFLATE_STEP_BYTES) set_buffer_size(fh, INFLATE_STEP_BYTES);
    return;
  }
  size_t needed = fh->gzip_buffer_end + INFLATE_STEP_BYTES;
  if (needed > fh->gzip_buffer_size)
    set_buffer_size(fh, std::min(std::max(needed, 2 * fh->gzip_buffer_size), kept_segment_limit));
}

// A segment inflated ahead: its next step, in the thread's own memory, is
// the buffer.
bool take_step_ahead(DeltaReadHandle* fh) {
  const guint8* bytes = nullptr;
  ssize_t got = next_inflated_step(static_cast<InflateAhead*>(fh->in_stream), &bytes);
  if (got <= 0) return false;
  fh->gzip_buffer = const_cast<guint8*>(bytes);
  fh->gzip_buffer_start = 0;
  fh->gzip_buffer_end = static_cast<size_t>(got);
  return true;
}

// Inflates the next step into the buffer, all of whose bytes have been
// handed out; false when the stream has ended or cannot be inflated.
bool refill(DeltaReadHandle* fh) {
  if (fh->segment_ahead) return take_step_ahead(fh);
  make_room(fh);
  ssize_t got = inflate_step(segment_inflater(fh), fh->gzip_buffer + fh->gzip_buffer_end);
  if (got <= 0) return false;
  fh->gzip_buffer_end += static_cast<size_t>(got);
  return true;
}

// Feeds the segment's inflated bytes from..to, inflated again from the
// file, into ctx.
bool feed_inflated_again(const DeltaReadHandle* fh, uint32_t from, uint32_t to,
                         DeltaMd5Ctx* ctx) {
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
    uint32_t end = at + std::min(static_cast<uint32_t>(got), to - at);
    if (end > from) {
      uint32_t first = std::max(at, from);
      delta_md5_update(ctx, step + (first - at), end - first);
    }
    at = end;
  }
  g_free(step);
  free_segment_inflater(inflater);
  return ok;
}

bool is_kept(const DeltaReadHandle* fh, uint32_t start, uint32_t end) {
  return fh->in_compressed && fh->segment_kept && fh->kept_start == start && fh->kept_end == end;
}

gboolean ahead_close_in(DeltaReadHandle* fh) {
  stop_inflate_ahead(static_cast<InflateAhead*>(fh->in_stream));
  fh->in_stream = nullptr;
  fh->segment_ahead = FALSE;
  fh->gzip_buffer = nullptr;  // the thread's
  fh->gzip_buffer_start = fh->gzip_buffer_end = 0;
  return TRUE;
}

// The segment inflated ahead becomes the handle's stream; the handle's own
// buffer is not needed while it is read.
void adopt_ahead(DeltaReadHandle* fh) {
  fh->in_stream = fh->ahead;
  fh->ahead = nullptr;
  fh->in_close = ahead_close_in;
  fh->segment_ahead = TRUE;
  g_free(fh->gzip_buffer);
  fh->gzip_buffer = nullptr;
  fh->gzip_buffer_size = 0;
}

}  // namespace

void inflate_segment_ahead(DeltaReadHandle* fh, uint32_t start, uint32_t end) {
  drop_segment_ahead(fh);
  g_assert(fh->fd >= 0);
  fh->ahead = start_inflate_ahead(fh->fd, start, end);
  fh->ahead_start = start;
  fh->ahead_end = end;
}

void drop_segment_ahead(DeltaReadHandle* fh) {
  if (fh->ahead != nullptr) stop_inflate_ahead(static_cast<InflateAhead*>(fh->ahead));
  fh->ahead = nullptr;
}

void start_inflated_segment(DeltaReadHandle* fh, uint32_t start, uint32_t end, bool keep) {
  fh->position = 0;
  fh->digest_start = 0;
  if (keep && is_kept(fh, start, end)) {
    fh->gzip_buffer_start = 0;
    return;
  }
  if (fh->in_stream != nullptr) fh->in_close(fh);
  g_assert(fh->fd >= 0);
  fh->in_read = gzip_read;
  fh->in_compressed = TRUE;
  fh->gzip_buffer_start = fh->gzip_buffer_end = 0;
  if (!keep && fh->ahead != nullptr && fh->ahead_start == start && fh->ahead_end == end) {
    adopt_ahead(fh);
  } else {
    fh->in_stream = new_segment_inflater(fh->fd, start, end);
    fh->in_close = gzip_close_in;
  }
  fh->segment_kept = keep;
  fh->kept_start = start;
  fh->kept_end = end;
}

gboolean gzip_read(DeltaReadHandle* fh, guint8* bytes, size_t count) {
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

gboolean gzip_close_in(DeltaReadHandle* fh) {
  free_segment_inflater(segment_inflater(fh));
  fh->in_stream = nullptr;
  fh->segment_kept = FALSE;
  return TRUE;
}

bool inflated_digest(DeltaReadHandle* fh) {
  DeltaMd5Ctx ctx;
  delta_md5_init(&ctx);
  const uint32_t from = fh->digest_start;
  const uint32_t to = fh->position;
  bool ok = true;
  if (fh->context->no_verify || from == to) {
  } else if (fh->segment_kept) {
    delta_md5_update(&ctx, fh->gzip_buffer + from, to - from);
  } else {
    ok = feed_inflated_again(fh, from, to, &ctx);
  }
  delta_md5_final(fh->digest, &ctx);
  return ok;
}

gboolean read_unfed(DeltaReadHandle* fh, guint8* bytes, size_t count) {
  errno = 0;
  if (!fh->in_read(fh, bytes, count)) return FALSE;
  fh->position += static_cast<uint32_t>(count);
  if (fh->in_compressed) fh->digest_start = fh->position;
  return TRUE;
}

gboolean copy_inflated(DeltaReadHandle* from, DeltaWriteHandle* to, size_t length) {
  while (length > 0) {
    size_t available = from->gzip_buffer_end - from->gzip_buffer_start;
    size_t run = length <= available ? length : available - available % COPY_PIECE_BYTES;
    if (run == 0) {
      // The next piece runs past the buffer: taken as one read, as before.
      guint8 piece[COPY_PIECE_BYTES];
      size_t n = std::min(length, COPY_PIECE_BYTES);
      if (!gzip_read(from, piece, n)) {
        delta_error("read failed: %s\n", system_error_text());
        return FALSE;
      }
      from->position += static_cast<uint32_t>(n);
      if (!write_copied_run(to, piece, n)) return FALSE;
      length -= n;
      continue;
    }
    const guint8* bytes = from->gzip_buffer + from->gzip_buffer_start;
    from->gzip_buffer_start += run;
    from->position += static_cast<uint32_t>(run);
    if (!write_copied_run(to, bytes, run)) return FALSE;
    length -= run;
  }
  return TRUE;
}

gboolean seek_inflated(DeltaReadHandle* fh, uint32_t offset) {
  if (offset == fh->position) return TRUE;
  if (offset < fh->position && !fh->segment_kept)
    start_inflated_segment(fh, fh->seg_start, fh->seg_end, true);
  // A kept segment holds every byte from its first up to gzip_buffer_end.
  if (fh->segment_kept && offset <= fh->gzip_buffer_end) {
    fh->gzip_buffer_start = offset;
    fh->position = offset;
    return TRUE;
  }
  guint8 skipped[16 * COPY_PIECE_BYTES];
  while (fh->position < offset) {
    size_t n = std::min<size_t>(offset - fh->position, sizeof skipped);
    if (!gzip_read(fh, skipped, n)) {
      delta_error("read failed: %s\n", system_error_text());
      return FALSE;
    }
    fh->position += static_cast<uint32_t>(n);
  }
  return TRUE;
}
