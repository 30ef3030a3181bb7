#include "delta/segment_inflater.h"

#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

namespace {

// Smaller segments are inflated whole at once, in the reader's thread.
const size_t WHOLE_AT_ONCE_BELOW = 1u << 20;

enum WholeState : int { WHOLE_RUNNING, WHOLE_DONE, WHOLE_REFUSED };

}  // namespace

// The segment inflated whole, on a thread of its own while zlib serves the
// first steps: the bytes are set before the state says done.
struct WholeSegment {
  std::thread thread;
  std::atomic<int> state{WHOLE_RUNNING};
  guint8* bytes = nullptr;
  size_t size = 0;
};

namespace deltaup::delta {

struct SegmentInflater {
  int fd;
  uint32_t start;
  uint32_t end;
  bool started;
  WholeSegment* whole;
  bool using_whole;  // zlib has been left for the whole bytes
  size_t handed_out;  // by either
  // Inflated as read.
  z_stream stream;
  bool stream_ready;
  bool stream_ended;
  off_t next_in_offset;
  bool failed;
  int failed_errno;
  guint8 input[INFLATE_STEP_BYTES];
};

SegmentInflater* new_segment_inflater(int fd, uint32_t start, uint32_t end) {
  SegmentInflater* inflater = g_new0(SegmentInflater, 1);
  inflater->fd = fd;
  inflater->start = start;
  inflater->end = end;
  inflater->next_in_offset = start;
  return inflater;
}

void free_segment_inflater(SegmentInflater* inflater) {
  if (inflater->stream_ready) inflateEnd(&inflater->stream);
  if (inflater->whole != nullptr) {
    if (inflater->whole->thread.joinable()) inflater->whole->thread.join();
    g_free(inflater->whole->bytes);
    delete inflater->whole;
  }
  g_free(inflater);
}

namespace {

bool read_all_at(int fd, guint8* bytes, size_t count, off_t offset) {
  while (count > 0) {
    ssize_t got = pread(fd, bytes, count, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    count -= static_cast<size_t>(got);
    offset += got;
  }
  return true;
}

size_t packed_size(const SegmentInflater* inflater) {
  return inflater->end > inflater->start ? inflater->end - inflater->start : 0;
}

bool may_inflate_whole(const SegmentInflater* inflater) {
  const size_t packed = packed_size(inflater);
  return packed >= 18 && packed <= WHOLE_SEGMENT_LIMIT;
}

// The whole segment, when libdeflate finds it an intact gzip member; else
// nothing, and zlib, which meets any damage exactly where it always has,
// goes on alone. A header CRC is left to zlib too: libdeflate skips it
// unchecked. Any thread; errno is left as it was.
void inflate_whole(int fd, uint32_t start, size_t packed, WholeSegment* whole) {
  const int saved_errno = errno;
  guint8* input = static_cast<guint8*>(g_malloc(packed));
  bool ok = read_all_at(fd, input, packed, start) && input[0] == 0x1F &&
            input[1] == 0x8B && (input[3] & 0x02) == 0;
  size_t size = 0;
  if (ok) {
    const guint8* trailer = input + packed - 4;
    size = trailer[0] | trailer[1] << 8 | trailer[2] << 16 | static_cast<size_t>(trailer[3]) << 24;
    ok = size <= WHOLE_SEGMENT_LIMIT;
  }
  guint8* output = nullptr;
  if (ok) {
    output = static_cast<guint8*>(g_malloc(std::max<size_t>(size, 1)));
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    size_t used = 0;
    ok = decompressor != nullptr &&
         libdeflate_gzip_decompress_ex(decompressor, input, packed, output, size, &used,
                                       nullptr) == LIBDEFLATE_SUCCESS &&
         used == packed;
    if (decompressor != nullptr) libdeflate_free_decompressor(decompressor);
  }
  g_free(input);
  errno = saved_errno;
  if (!ok) {
    g_free(output);
    whole->state.store(WHOLE_REFUSED, std::memory_order_release);
    return;
  }
  whole->bytes = output;
  whole->size = size;
  whole->state.store(WHOLE_DONE, std::memory_order_release);
}

// A small segment is inflated whole before the first step; a larger one on
// a thread, while zlib serves the steps until the whole bytes are there.
void start_whole(SegmentInflater* inflater) {
  if (!may_inflate_whole(inflater)) return;
  inflater->whole = new WholeSegment;
  const size_t packed = packed_size(inflater);
  if (packed < WHOLE_AT_ONCE_BELOW) {
    inflate_whole(inflater->fd, inflater->start, packed, inflater->whole);
  } else {
    inflater->whole->thread = std::thread(inflate_whole, inflater->fd, inflater->start, packed,
                                          inflater->whole);
  }
}

// Leaves zlib for the whole bytes once they are there: they are the same
// bytes, from wherever zlib has got to.
bool switch_to_whole(SegmentInflater* inflater) {
  if (inflater->using_whole) return true;
  if (inflater->whole == nullptr ||
      inflater->whole->state.load(std::memory_order_acquire) != WHOLE_DONE) {
    return false;
  }
  inflater->using_whole = true;
  if (inflater->stream_ready) inflateEnd(&inflater->stream);
  inflater->stream_ready = false;
  return true;
}

// Inflates until some bytes come out (as one step), the stream ends or
// fails; a failed step's bytes are dropped.
ssize_t inflate_streamed(SegmentInflater* inflater, guint8* bytes) {
  if (inflater->stream_ended) return 0;
  z_stream& stream = inflater->stream;
  if (!inflater->stream_ready) {
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return -1;  // gzip only
    inflater->stream_ready = true;
  }
  const size_t count = INFLATE_STEP_BYTES;
  stream.next_out = bytes;
  stream.avail_out = static_cast<uInt>(count);
  while (stream.avail_out == count) {
    if (stream.avail_in == 0) {
      ssize_t got;
      while ((got = pread(inflater->fd, inflater->input, INFLATE_STEP_BYTES,
                          inflater->next_in_offset)) < 0 && errno == EINTR) {
      }
      if (got <= 0) return -1;  // a stream cut short, or a failed read
      inflater->next_in_offset += got;
      stream.next_in = inflater->input;
      stream.avail_in = static_cast<uInt>(got);
    }
    const int result = inflate(&stream, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      inflater->stream_ended = true;
      break;
    }
    if (result != Z_OK) return -1;
  }
  return static_cast<ssize_t>(count - stream.avail_out);
}

ssize_t inflate_once(SegmentInflater* inflater, guint8* bytes) {
  if (!inflater->started) {
    inflater->started = true;
    start_whole(inflater);
  }
  if (!switch_to_whole(inflater)) {
    ssize_t got = inflate_streamed(inflater, bytes);
    if (got > 0) inflater->handed_out += static_cast<size_t>(got);
    return got;
  }
  const WholeSegment& whole = *inflater->whole;
  const size_t count = std::min(INFLATE_STEP_BYTES, whole.size - inflater->handed_out);
  memcpy(bytes, whole.bytes + inflater->handed_out, count);
  inflater->handed_out += count;
  return static_cast<ssize_t>(count);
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
