// The delta's control as the delta library serializes it: two big-endian
// words (the type, and the size the library's reader allocates for it), then
// the fields with no tags, every number base-128 with the low group first
// and at most five groups, every flag one byte (any value but 0 is true),
// digests 16 raw bytes, names a length and their bytes:
//   current control (0x8003): to_md5, to_len, has_data, source count; per
//     source: name, md5, len, isdata, sequential; instruction count; per
//     instruction: index, offset, length.
//   version-0 control (0x2003): normalized, data length, the output's md5,
//     real_md5 and length, source count; per source: md5, real_md5, length;
//     instruction count (its instructions are not read: see ReadControl).
// The size word must be what the library counts for the fields read, as
// the Linux driver requires; bytes after the control are ignored.
#ifndef DELTAUP_DELTA_PORTABLE_CONTROL_H_
#define DELTAUP_DELTA_PORTABLE_CONTROL_H_

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "delta/portable/gzip_steps.h"
#include "delta/portable/md5_digest.h"

namespace deltaup {

class CopyPlan;
class InstructionList;

const uint32_t kCurrentControlType = 0x8003;
const uint32_t kVersion0ControlType = 0x2003;

struct ControlSource {
  std::string name;
  Md5Bytes md5;
  uint32_t length = 0;
  bool isdata = false;
  bool sequential = false;
};

struct ControlInstruction {
  uint32_t index = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
};

struct Control {
  Md5Bytes to_md5;
  uint32_t to_len = 0;
  bool has_data = false;
  std::vector<ControlSource> sources;
  // In blocks, not one array: a delta of millions of copies grows it
  // without copying it or holding twice its size.
  std::deque<ControlInstruction> instructions;
  uint32_t instruction_count = 0;  // read, whether kept or not
  bool from_version0 = false;
};

// Why a control could not be read; each has its own report.
enum class ControlFailure {
  None,
  ShortRead,           // "read failed: ..."
  Corrupt,             // the library's "Delta control is corrupt"
  BadSourceIndex,      // "Instruction references out-of-range source index: N"
  Version0WithInstructions,
};

struct ControlReading {
  ControlFailure failure = ControlFailure::None;
  uint32_t bad_index = 0;
  Control control;
};

// Reads the control from the stream. A version-0 control is converted as
// the library converts it: the output's real_md5 and length, a first source
// "(patch data)" of the data length whose md5 is the output's md5 with the
// last byte 0, then each source "unnamed" with its md5 and length. One with
// instructions is refused (the library aborts on those).
ControlReading ReadControl(SegmentStream& stream);
// Told of a control's reading while it goes on, on the reading's thread:
// the fields before the instructions once they are read (a current control
// only), and after each batch of instructions how many *kept holds.
class ControlWatcher {
 public:
  virtual ~ControlWatcher() = default;
  virtual void HeadRead(const Control& head) = 0;
  virtual void InstructionsKept(uint64_t count) = 0;
};

// The same reading and checks, the instructions kept in *kept (eight bytes
// each, two thirds of what Control::instructions takes) and, unless plan is
// null, the copies from the old file planned (CopyPlan) as they are read.
ControlReading ReadControlHead(SegmentStream& stream, InstructionList* kept, CopyPlan* plan,
                               ControlWatcher* watcher = nullptr);

// Reads instructions one after another from a stream: straight from its
// buffer while that holds the longest an instruction can be, a byte at a
// time near the buffer's end. Stops at its first failure (ShortRead or
// Corrupt), as the field reader does.
class InstructionReader {
 public:
  explicit InstructionReader(SegmentStream& stream) : stream_(stream) {}
  ControlFailure failure() const { return failure_; }

  // Gives visit the next instructions, at most count: all that the buffer
  // holds in full. The number given: 0 when the buffer holds less than the
  // longest instruction (Next reads it then) and at a failure of the first;
  // at a later failure those before it (and failure() says which).
  template <typename Visit>
  uint32_t NextSome(uint32_t count, Visit&& visit) {
    size_t buffered = 0;
    const uint8_t* const start = stream_.Buffered(&buffered);
    if (buffered < kWindow || failure_ != ControlFailure::None) return 0;
    const uint8_t* at = start;
    const uint8_t* const last = start + (buffered - kWindow);
    uint32_t given = 0;
    while (given < count && at <= last) {
      uint32_t index = 0, offset = 0, length = 0;
      const uint8_t* next = Number(at, &index);
      if (next != nullptr) next = Number(next, &offset);
      if (next != nullptr) next = Number(next, &length);
      if (next == nullptr) {
        failure_ = ControlFailure::Corrupt;
        break;
      }
      at = next;
      visit(index, offset, length);
      ++given;
    }
    stream_.Skip(size_t(at - start));
    return given;
  }
  // One instruction, read a byte at a time.
  bool Next(ControlInstruction* instruction);

 private:
  static const unsigned kGroups = 5;
  // A number longer than a byte is read as a word of 8 bytes; the last
  // number starts at most 2 * kGroups in.
  static const size_t kWindow = 2 * kGroups + 8;

  // A number from the bytes at at (kWindow of them at least); null when it
  // is longer than kGroups. One byte takes a branch, the rest none on their
  // length. Bits above the 32nd are dropped.
  static const uint8_t* Number(const uint8_t* at, uint32_t* value) {
    if (at[0] < 0x80) {
      *value = at[0];
      return at + 1;
    }
    uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    // The first of the five bytes without the continuation bit ends it.
    const uint64_t ends = ~word & 0x8080808080ull;
    if (ends == 0) return nullptr;
    const unsigned bytes = (unsigned(__builtin_ctzll(ends)) >> 3) + 1;
    word &= 0x7F7F7F7F7Full >> (8 * (kGroups - bytes));
    *value = uint32_t((word & 0x7F) | (word >> 1 & 0x3F80) | (word >> 2 & 0x1FC000) |
                      (word >> 3 & 0xFE00000) | (word >> 4 & 0x7F0000000ull));
    return at + bytes;
  }

  SegmentStream& stream_;
  ControlFailure failure_ = ControlFailure::None;
};

}  // namespace deltaup

#endif  // DELTAUP_DELTA_PORTABLE_CONTROL_H_
