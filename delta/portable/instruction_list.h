// A control's instructions kept for the walks after its reading: the offset
// and length of each in eight bytes and its source in one bit, in blocks,
// so that a walk decodes nothing and a delta of millions of copies grows
// the list without copying it. Only sources 0 and 1 fit: a control that
// names others is refused before its instructions are walked again.
#ifndef DELTAUP_DELTA_PORTABLE_INSTRUCTION_LIST_H_
#define DELTAUP_DELTA_PORTABLE_INSTRUCTION_LIST_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "delta/portable/control.h"

namespace deltaup {

class InstructionList {
 public:
  void Add(const ControlInstruction& instruction) {
    const size_t at = size_ % kBlockInstructions;
    if (at == 0) blocks_.emplace_back(new Block);
    Block& block = *blocks_.back();
    block.copies[at] = uint64_t{instruction.length} << 32 | instruction.offset;
    uint64_t& sources = block.second_source[at / 64];
    if (at % 64 == 0) sources = 0;
    sources |= uint64_t{instruction.index & 1} << (at % 64);
    lengths_[instruction.index & 1] += instruction.length;
    size_++;
  }
  uint64_t size() const { return size_; }
  // The bytes the instructions copy from source 0 or 1.
  uint64_t bytes_from(uint32_t source) const { return lengths_[source & 1]; }

  // Gives visit each instruction in order until it returns false; false then.
  template <typename Visit>
  bool ForEach(Visit&& visit) const {
    ControlInstruction instruction;
    for (size_t b = 0; b < blocks_.size(); b++) {
      const Block& block = *blocks_[b];
      const uint64_t count = b + 1 < blocks_.size() ? kBlockInstructions : size_ - b * kBlockInstructions;
      for (size_t at = 0; at < count; at++) {
        const uint64_t copy = block.copies[at];
        instruction.index = uint32_t(block.second_source[at / 64] >> (at % 64)) & 1;
        instruction.offset = uint32_t(copy);
        instruction.length = uint32_t(copy >> 32);
        if (!visit(static_cast<const ControlInstruction&>(instruction))) return false;
      }
    }
    return true;
  }

 private:
  static const size_t kBlockInstructions = 1 << 16;
  struct Block {
    uint64_t copies[kBlockInstructions];  // the length above the offset
    uint64_t second_source[kBlockInstructions / 64];
  };

  std::vector<std::unique_ptr<Block>> blocks_;
  uint64_t size_ = 0;
  uint64_t lengths_[2] = {0, 0};
};

}  // namespace deltaup

#endif  // DELTAUP_DELTA_PORTABLE_INSTRUCTION_LIST_H_
