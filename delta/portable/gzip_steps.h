// A gzip member (RFC 1952) inflated with zlib in steps of at most
// kInflateStepBytes, as a delta's compressed segment is read: the compressed
// bytes are taken from the source at their own offset up to its end (a
// segment's end is not enforced), and a step that meets damage or the end of
// the input yields nothing, so a damaged segment ends at a step's boundary.
#ifndef DELTAUP_DELTA_PORTABLE_GZIP_STEPS_H_
#define DELTAUP_DELTA_PORTABLE_GZIP_STEPS_H_

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "delta/portable/byte_io.h"

namespace deltaup {

const size_t kInflateStepBytes = 1 << 16;

class GzipSteps {
 public:
  GzipSteps(ByteSource& file, uint64_t start);
  ~GzipSteps();
  GzipSteps(const GzipSteps&) = delete;
  GzipSteps& operator=(const GzipSteps&) = delete;

  // Inflates the next step into step (kInflateStepBytes of room): the count
  // made; 0 once the member has ended, was damaged or was cut short.
  size_t Next(uint8_t* step);

 private:
  size_t InflateOnce(uint8_t* step);

  ByteSource& file_;
  uint64_t next_offset_;
  z_stream stream_;
  bool ready_ = false;
  bool ended_ = false;
  std::vector<uint8_t> input_;
};

class StepsAhead;

// Reads a segment's bytes in order, plain (straight from the file, up to its
// end) or inflated, for the control reader and the patch data.
class SegmentStream {
 public:
  SegmentStream(ByteSource& file, uint64_t start, bool compressed);
  ~SegmentStream();
  SegmentStream(const SegmentStream&) = delete;
  SegmentStream& operator=(const SegmentStream&) = delete;

  // Fills all count bytes or returns false (having given what there was).
  bool Read(uint8_t* bytes, size_t count);
  // As many of count bytes as there are; fewer only at the end or a failure.
  size_t ReadSome(uint8_t* bytes, size_t count);
  // One byte, as the control's numbers are read: inline while the buffer
  // holds one.
  bool ReadByte(uint8_t* byte) {
    if (buffer_start_ == buffer_end_) return Read(byte, 1);
    *byte = buffer_[buffer_start_++];
    consumed_ += 1;
    return true;
  }
  // The bytes buffered and not yet handed out, to be decoded in place and
  // passed with Skip (at most *count of them).
  const uint8_t* Buffered(size_t* count) const {
    *count = buffer_end_ - buffer_start_;
    return buffer_.data() + buffer_start_;
  }
  void Skip(size_t count) {
    buffer_start_ += count;
    consumed_ += count;
  }
  // For a compressed stream not yet read: its steps are inflated on a
  // thread of their own ahead of the reading, as far as the first wanted
  // bytes (StepsAhead). StopAhead ends that thread.
  void InflateAhead(uint64_t wanted);
  void StopAhead();
  // Bytes handed out by Read so far.
  uint64_t consumed() const { return consumed_; }

 private:
  bool Refill();

  ByteSource& file_;
  uint64_t offset_;
  bool compressed_;
  std::unique_ptr<GzipSteps> steps_;
  std::unique_ptr<StepsAhead> ahead_;  // in place of steps_
  std::vector<uint8_t> buffer_;
  size_t buffer_start_ = 0;
  size_t buffer_end_ = 0;
  uint64_t consumed_ = 0;
};

// A whole file that is a gzip stream (one member or several in a row),
// inflated; false when zlib reports the stream damaged (a stream cut short
// gives the bytes it held).
bool GunzipWhole(ByteSource& file, std::vector<uint8_t>* bytes);

}  // namespace deltaup

#endif  // DELTAUP_DELTA_PORTABLE_GZIP_STEPS_H_
