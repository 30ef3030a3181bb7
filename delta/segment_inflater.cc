#include "delta/segment_inflater.h"

#include <isa-l/igzip_lib.h>
#include <unistd.h>

#include <cerrno>

namespace deltaup::delta {

struct SegmentInflater {
  inflate_state state;
  int fd;
  off_t next_in_offset;
  bool failed;
  int failed_errno;
  guint8 input[INFLATE_STEP_BYTES];
};

SegmentInflater* new_segment_inflater(int fd, uint32_t start) {
  SegmentInflater* inflater = g_new(SegmentInflater, 1);
  isal_inflate_init(&inflater->state);
  inflater->state.crc_flag = ISAL_GZIP;  // header parsed, trailer checked
  inflater->fd = fd;
  inflater->next_in_offset = start;
  inflater->failed = false;
  inflater->failed_errno = 0;
  return inflater;
}

void free_segment_inflater(SegmentInflater* inflater) { g_free(inflater); }

namespace {

ssize_t inflate_once(SegmentInflater* inflater, guint8* bytes) {
  const size_t count = INFLATE_STEP_BYTES;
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

}  // namespace

ssize_t inflate_step(SegmentInflater* inflater, guint8* bytes) {
  if (inflater->failed) {
    errno = inflater->failed_errno;
    return -1;
  }
  ssize_t got = inflate_once(inflater, bytes);
  if (got < 0) {
    inflater->failed = true;
    inflater->failed_errno = errno;
  }
  return got;
}

}  // namespace deltaup::delta
