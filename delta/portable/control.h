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
// The same reading and checks, the instructions kept in *kept (eight bytes
// each, a third of what Control::instructions takes).
ControlReading ReadControlHead(SegmentStream& stream, InstructionList* kept);

// Reads instructions one after another from a stream: straight from its
// buffer while that holds the longest an instruction can be, a byte at a
// time near the buffer's end. Stops at its first failure (ShortRead or
// Corrupt), as the field reader does.
class InstructionReader {
 public:
  explicit InstructionReader(SegmentStream& stream) : stream_(stream) {}
  ControlFailure failure() const { return failure_; }

  bool Next(ControlInstruction* instruction) {
    size_t count = 0;
    const uint8_t* at = stream_.Buffered(&count);
    if (count < kWindow || failure_ != ControlFailure::None) return NextSlowly(instruction);
    // Where the three numbers end, found at once from the bytes without
    // the continuation bit, so that no number waits for the one before.
    uint32_t ends = Ends(Word(at)) | Ends(Word(at + 8)) << 8 | 1u << 16;
    const unsigned end0 = unsigned(__builtin_ctz(ends));
    ends &= ends - 1;
    const unsigned end1 = unsigned(__builtin_ctz(ends));
    ends &= ends - 1;
    const unsigned end2 = unsigned(__builtin_ctz(ends));
    // An over-long number, or one past the window: the byte reader tells which.
    if (end0 >= kGroups || end1 - end0 > kGroups || end2 - end1 > kGroups)
      return NextSlowly(instruction);
    instruction->index = Value(Word(at), end0 + 1);
    instruction->offset = Value(Word(at + end0 + 1), end1 - end0);
    instruction->length = Value(Word(at + end1 + 1), end2 - end1);
    stream_.Skip(end2 + 1);
    return true;
  }

 private:
  static const unsigned kGroups = 5;
  // The last number starts at most 2 * kGroups in and is read as a word.
  static const size_t kWindow = 2 * kGroups + 8;

  static uint64_t Word(const uint8_t* at) {
    uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
  }
  // One bit for each of the word's bytes that ends a number (its high bit clear).
  static uint32_t Ends(uint64_t word) {
    const uint64_t high = (~word & 0x8080808080808080ull) >> 7;
    return uint32_t((high * 0x0102040810204080ull) >> 56);
  }
  // The number in the word's first bytes (1 to kGroups of them); bits
  // above the 32nd are dropped.
  static uint32_t Value(uint64_t word, unsigned bytes) {
    word &= 0x7F7F7F7F7Full >> (8 * (kGroups - bytes));
    return uint32_t((word & 0x7F) | (word >> 1 & 0x3F80) | (word >> 2 & 0x1FC000) |
                    (word >> 3 & 0xFE00000) | (word >> 4 & 0x7F0000000ull));
  }
  bool NextSlowly(ControlInstruction* instruction);

  SegmentStream& stream_;
  ControlFailure failure_ = ControlFailure::None;
};

}  // namespace deltaup

#endif  // DELTAUP_DELTA_PORTABLE_CONTROL_H_
