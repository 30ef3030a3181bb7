#include "delta/inflated_segment.h"

#include <isa-l/igzip_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "delta/diagnostics.h"

size_t kept_segment_limit = 64u << 20;

namespace {

// Each inflation step asks for this many bytes, kept segment or not, so that
// a damaged stream fails at the same byte either way.
const size_t INFLATE_STEP_BYTES = 1 << 16;

// A compressed segment's gzip stream (ISA-L is about twice as fast as zlib
// on a delta's data): compressed bytes are read from the file at their own
// offset, so the handle's file position is not shared. A failure stays: the
// stream is not inflated past it, and later steps fail with the same errno.
struct SegmentInflater {
  inflate_state state;
  int fd;
  off_t next_in_offset;
  bool failed;
  int failed_errno;
  guint8 input[INFLATE_STEP_BYTES];
};

SegmentInflater* segment_inflater(DeltaFileHandle* fh) {
  return static_cast<SegmentInflater*>(fh->in_stream);
}

// Inflates up to count bytes into bytes: the count made, 0 at the stream's
// end, -1 when the stream is damaged or cannot be read.
ssize_t inflate_step(SegmentInflater* inflater, guint8* bytes, size_t count) {
  inflate_state& state = inflater->state;
  state.next_out = bytes;
  state.avail_out = static_cast<uint32_t>(count);
  while (state.avail_out == count && state.block_state != ISAL_BLOCK_FINISH) {
    if (state.avail_in == 0) {
      ssize_t got;
      while ((got = pread(inflater->fd, inflater->input, INFLATE_STEP_BYTES,
                          inflater->next_in_offset)) < 0 && errno == EINTR) {
      }
      if (got <= 0) return -1;  // a stream cut short, or a failed read
      inflater->next_in_offset += got;
      state.next_in = inflater->input;
      state.avail_in = static_cast<uint32_t>(got);
    }
    const uint32_t unread = state.avail_in;
    const int result = isal_inflate(&state);
    if (result < 0 || result >= ISAL_NAME_OVERFLOW) return -1;
    const bool stuck = state.avail_in == unread && state.avail_out == count &&
                       state.block_state != ISAL_BLOCK_FINISH;
    if (stuck) return -1;
  }
  return static_cast<ssize_t>(count - state.avail_out);
}

ssize_t inflate_some(SegmentInflater* inflater, guint8* bytes, size_t count) {
  if (inflater->failed) {
    errno = inflater->failed_errno;
    return -1;
  }
  ssize_t got = inflate_step(inflater, bytes, count);
  if (got < 0) {
    inflater->failed = true;
    inflater->failed_errno = errno;
  }
  return got;
}

void set_buffer_size(DeltaFileHandle* fh, size_t size) {
  fh->gzip_buffer = static_cast<guint8*>(g_realloc(fh->gzip_buffer, size));
  fh->gzip_buffer_size = size;
}

// Room for one more step after the buffer's bytes: a kept segment grows its
// buffer (to at most kept_segment_limit); any other starts it again.
void make_room(DeltaFileHandle* fh) {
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

// Inflates the next step into the buffer, all of whose bytes have been
// handed out; false when the stream has ended or cannot be inflated.
bool refill(DeltaFileHandle* fh) {
  make_room(fh);
  ssize_t got = inflate_some(segment_inflater(fh), fh->gzip_buffer + fh->gzip_buffer_end,
                             INFLATE_STEP_BYTES);
  if (got <= 0) return false;
  fh->gzip_buffer_end += static_cast<size_t>(got);
  return true;
}

SegmentInflater* new_inflater(int fd, uint32_t start) {
  SegmentInflater* inflater = g_new(SegmentInflater, 1);
  isal_inflate_init(&inflater->state);
  inflater->state.crc_flag = ISAL_GZIP;  // header parsed, trailer checked
  inflater->fd = fd;
  inflater->next_in_offset = start;
  inflater->failed = false;
  inflater->failed_errno = 0;
  return inflater;
}

// Feeds the segment's inflated bytes from..to, inflated again from the
// file, into ctx.
bool feed_inflated_again(const DeltaFileHandle* fh, uint32_t from, uint32_t to,
                         DeltaMd5Ctx* ctx) {
  SegmentInflater* inflater = new_inflater(fh->fd, fh->seg_start);
  guint8* step = static_cast<guint8*>(g_malloc(INFLATE_STEP_BYTES));
  uint32_t at = 0;
  bool ok = true;
  while (at < to) {
    ssize_t got = inflate_some(inflater, step, INFLATE_STEP_BYTES);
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
  g_free(inflater);
  return ok;
}

bool is_kept(const DeltaFileHandle* fh, uint32_t start, uint32_t end) {
  return fh->in_compressed && fh->segment_kept && fh->kept_start == start && fh->kept_end == end;
}

}  // namespace

void start_inflated_segment(DeltaFileHandle* fh, uint32_t start, uint32_t end, bool keep) {
  fh->position = 0;
  fh->digest_start = 0;
  if (keep && is_kept(fh, start, end)) {
    fh->gzip_buffer_start = 0;
    return;
  }
  if (fh->in_stream != nullptr) fh->in_close(fh);
  g_assert(fh->fd >= 0);
  fh->in_stream = new_inflater(fh->fd, start);
  fh->in_read = gzip_read;
  fh->in_close = gzip_close_in;
  fh->in_compressed = TRUE;
  fh->gzip_buffer_start = fh->gzip_buffer_end = 0;
  fh->segment_kept = keep;
  fh->kept_start = start;
  fh->kept_end = end;
}

gboolean gzip_read(DeltaFileHandle* fh, guint8* bytes, size_t count) {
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

gboolean gzip_close_in(DeltaFileHandle* fh) {
  g_free(segment_inflater(fh));
  fh->in_stream = nullptr;
  fh->segment_kept = FALSE;
  return TRUE;
}

bool inflated_digest(DeltaFileHandle* fh) {
  DeltaMd5Ctx ctx;
  delta_md5_init(&ctx);
  const uint32_t from = fh->digest_start;
  const uint32_t to = fh->position;
  bool ok = true;
  if (no_verify || from == to) {
  } else if (fh->segment_kept) {
    delta_md5_update(&ctx, fh->gzip_buffer + from, to - from);
  } else {
    ok = feed_inflated_again(fh, from, to, &ctx);
  }
  delta_md5_final(fh->digest, &ctx);
  return ok;
}

gboolean read_unfed(DeltaFileHandle* fh, guint8* bytes, size_t count) {
  errno = 0;
  if (!fh->in_read(fh, bytes, count)) return FALSE;
  fh->position += static_cast<uint32_t>(count);
  if (fh->in_compressed) fh->digest_start = fh->position;
  return TRUE;
}

gboolean copy_inflated(DeltaFileHandle* from, DeltaFileHandle* to, size_t length) {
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
