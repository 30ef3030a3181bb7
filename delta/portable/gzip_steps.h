// A gzip member (RFC 1952) inflated with zlib in steps of at most
// kInflateStepBytes, as a delta's compressed segment is read: the compressed
// bytes are taken from the source at their own offset up to its end (a
// segment's end is not enforced), and a step that meets damage or the end of
// the input yields nothing, so a damaged segment ends at a step's boundary.
// Told where its segment ends, a member of at most kWholeMemberBytes either
// way is inflated at its first step in one call of libdeflate (three times
// zlib's speed on JavaScript), where the build has it (Windows's has not),
// and handed out in steps from there: the same bytes. A member libdeflate
// refuses (damaged, cut short, or with a header CRC, which libdeflate does
// not check) is inflated with zlib from its start, so that its steps are
// those of zlib alone; a failed read ends the stream at its first step.
#ifndef DELTAUP_DELTA_PORTABLE_GZIP_STEPS_H_
#define DELTAUP_DELTA_PORTABLE_GZIP_STEPS_H_

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "delta/portable/byte_io.h"

namespace deltaup {

const size_t kInflateStepBytes = 1 << 16;
// The most compressed or inflated bytes of a member inflated whole: what
// several records staged at once may hold.
const uint64_t kWholeMemberBytes = 8u << 20;
// The fewest compressed bytes of patch data inflated early (EarlyMember).
const uint64_t kEarlyMemberBytes = 256u << 10;
// Whether this build inflates members whole (it has libdeflate).
bool InflatesWholeMembers();

// A delta's patch data inflated whole on a thread of its own from a copy
// of its member, started as soon as the header says where the segment
// lies, so that the inflate overlaps the control's reading instead of
// following it. GzipSteps over the same segment takes its bytes in place
// of inflating it whole itself: the same bytes.
class EarlyMember {
 public:
  // Null where this build does not inflate members whole, or for a
  // segment too small to pay for a thread or too large to inflate whole,
  // whose member libdeflate may not take, or that cannot be read.
  static std::shared_ptr<EarlyMember> Start(ByteSource& file, uint64_t start, uint64_t end);
  ~EarlyMember();  // waits for the inflate
  EarlyMember(const EarlyMember&) = delete;
  EarlyMember& operator=(const EarlyMember&) = delete;

  // Whether Take would give the bytes of the member at [start, end) for a
  // reader that inflates it whole only up to limit bytes (unless libdeflate
  // finds it damaged).
  bool Covers(uint64_t start, uint64_t end, uint64_t limit) const;
  // Waits for the inflate and hands its bytes over, once; false when it
  // failed or does not cover the reader's.
  bool Take(uint64_t start, uint64_t end, uint64_t limit, std::unique_ptr<uint8_t[]>* bytes,
            size_t* size);

 private:
  EarlyMember(uint64_t start, uint64_t end, uint32_t inflated, std::vector<uint8_t> member);

  const uint64_t start_;
  const uint64_t end_;
  const uint32_t inflated_;  // the trailer's size
  // The thread's until it is joined (under mutex_, in Take).
  std::vector<uint8_t> member_;
  std::unique_ptr<uint8_t[]> bytes_;
  size_t made_ = 0;
  bool inflated_whole_ = false;
  std::mutex mutex_;
  std::thread thread_;
};

class GzipSteps {
 public:
  // end: where the segment ends (0 when unknown); a member inflating to
  // more than limit bytes is inflated in steps (the reader wants fewer).
  // An early member of the segment, when given, stands for inflating it
  // whole.
  GzipSteps(ByteSource& file, uint64_t start, uint64_t end = 0, uint64_t limit = 0,
            EarlyMember* early = nullptr);
  ~GzipSteps();
  GzipSteps(const GzipSteps&) = delete;
  GzipSteps& operator=(const GzipSteps&) = delete;

  // Inflates the next step into step (kInflateStepBytes of room): the count
  // made; 0 once the member has ended, was damaged or was cut short.
  size_t Next(uint8_t* step);
  // Whether the member is handed out from one inflate of it all.
  bool inflated_whole() const { return whole_; }

 private:
  size_t InflateOnce(uint8_t* step);
  // The early member's bytes, when it covers this reader's whole inflate.
  bool TakeEarly();
  bool InflateWhole();

  ByteSource& file_;
  uint64_t next_offset_;
  z_stream stream_;
  bool ready_ = false;
  bool ended_ = false;
  std::vector<uint8_t> input_;
  uint64_t end_;
  uint64_t limit_;
  EarlyMember* early_;
  bool whole_tried_ = false;
  bool whole_ = false;
  // Not value-initialised: a few MB written once.
  std::unique_ptr<uint8_t[]> whole_bytes_;
  size_t whole_size_ = 0;
  size_t whole_given_ = 0;
};

class StepsAhead;

// Reads a segment's bytes in order, plain (straight from the file, up to its
// end) or inflated, for the control reader and the patch data.
class SegmentStream {
 public:
  // A compressed one whose end is given (and no more than limit of whose
  // inflated bytes are wanted) may be inflated whole (GzipSteps).
  SegmentStream(ByteSource& file, uint64_t start, bool compressed, uint64_t end = 0,
                uint64_t limit = 0, EarlyMember* early = nullptr);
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
  uint64_t end_;  // for StepsAhead, which is told its own wanted bytes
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
