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
  struct Block;

  // Adds instructions at the list's end, its place kept in locals while it
  // adds: the list's counters are its own again when it is destroyed.
  class Appender {
   public:
    explicit Appender(InstructionList& list)
        : list_(list), size_(list.size_), lengths_{list.lengths_[0], list.lengths_[1]} {
      if (!list_.blocks_.empty()) block_ = list_.blocks_.back().get();
    }
    ~Appender() {
      list_.size_ = size_;
      list_.lengths_[0] = lengths_[0];
      list_.lengths_[1] = lengths_[1];
    }
    Appender(const Appender&) = delete;
    Appender& operator=(const Appender&) = delete;

    uint64_t size() const { return size_; }
    void Add(uint32_t index, uint32_t offset, uint32_t length) {
      const size_t at = size_t(size_ % kBlockInstructions);
      if (at == 0) block_ = list_.NewBlock();
      block_->copies[at] = uint64_t{length} << 32 | offset;
      uint64_t& sources = block_->second_source[at / 64];
      const uint64_t bit = uint64_t{index & 1} << (at % 64);
      sources = at % 64 == 0 ? bit : sources | bit;
      lengths_[index & 1] += length;
      size_++;
    }

   private:
    InstructionList& list_;
    Block* block_ = nullptr;
    uint64_t size_;
    uint64_t lengths_[2];
  };

  uint64_t size() const { return size_; }
  // The bytes the instructions copy from source 0 or 1.
  uint64_t bytes_from(uint32_t source) const { return lengths_[source & 1]; }

  // Gives visit each instruction in order until it returns false; false then.
  template <typename Visit>
  bool ForEach(Visit&& visit) const {
    return ForEachIn(0, size_, visit);
  }
  // The same for the instructions [begin, end).
  template <typename Visit>
  bool ForEachIn(uint64_t begin, uint64_t end, Visit&& visit) const {
    for (uint64_t b = begin / kBlockInstructions; b * kBlockInstructions < end; b++) {
      if (!ForEachInBlock(*blocks_[b], b, begin, end, visit)) return false;
    }
    return true;
  }
  // Instructions come in blocks of this many.
  static const size_t kBlockInstructions = 1 << 16;

  // For a walk on another thread while the list grows: the adding thread
  // hands out the blocks (BlockHolding, asked on that thread) and counts of
  // instructions written, the walker walks each block's instructions in
  // [begin, end) of the list (ForEachInBlock, number the block's). Counts
  // handed out while the list grows must be multiples of 64, as the source
  // bits of 64 instructions share a word.
  const Block* BlockHolding(uint64_t at) const { return blocks_[at / kBlockInstructions].get(); }
  template <typename Visit>
  static bool ForEachInBlock(const Block& block, uint64_t number, uint64_t begin, uint64_t end,
                             Visit&& visit) {
    const uint64_t first = number * kBlockInstructions;
    const size_t from = first < begin ? size_t(begin - first) : 0;
    const size_t to = end - first < kBlockInstructions ? size_t(end - first) : kBlockInstructions;
    ControlInstruction instruction;
    for (size_t at = from; at < to; at++) {
      const uint64_t copy = block.copies[at];
      instruction.index = uint32_t(block.second_source[at / 64] >> (at % 64)) & 1;
      instruction.offset = uint32_t(copy);
      instruction.length = uint32_t(copy >> 32);
      if (!visit(static_cast<const ControlInstruction&>(instruction))) return false;
    }
    return true;
  }

  struct Block {
    uint64_t copies[kBlockInstructions];  // the length above the offset
    uint64_t second_source[kBlockInstructions / 64];
  };

 private:
  Block* NewBlock() {
    blocks_.emplace_back(new Block);
    return blocks_.back().get();
  }

  std::vector<std::unique_ptr<Block>> blocks_;
  uint64_t size_ = 0;
  uint64_t lengths_[2] = {0, 0};
};

}  // namespace deltaup

#endif  // DELTAUP_DELTA_PORTABLE_INSTRUCTION_LIST_H_
