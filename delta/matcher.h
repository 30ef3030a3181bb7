// The matcher of our delta generator: finds, for each stretch of the new
// file, bytes of the old file to copy, leaving the rest as literal bytes.
//
// Every index_step-th position of the old file is hashed over a window of 8
// bytes (32 for text-like files, where short windows match too often by
// chance): a copy long enough to be worth its instruction still has a window
// at an indexed position. Recently used displacements are tried first at
// every position, since a changed build keeps most code at a few
// displacements; matches are extended backward over pending literals and
// forward as far as they go, and one step of lazy matching lets a longer
// match at the next position win. Everything depends only on the two files'
// bytes.
#ifndef DELTAUP_DELTA_MATCHER_H_
#define DELTAUP_DELTA_MATCHER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace deltaup {

struct MatchParams {
  uint32_t window = 8;       // bytes hashed at each indexed position: 8 or 32
  uint32_t index_step = 4;   // every index_step-th old position is indexed
  uint32_t chain_depth = 16; // candidates tried per hash lookup
  uint32_t min_copy = 16;    // shortest copy found by hashing
  uint32_t min_recent_copy = 8;  // shortest copy at a recent displacement
};

// Most index bytes per old byte: a 4-byte link per indexed position and at
// most as many 4-byte bucket heads.
const uint64_t kIndexBytesPerPosition = 8;
// The index never grows past this: larger old files are indexed sparsely.
const uint64_t kIndexBudgetBytes = uint64_t{3} << 30;

// The parameters for this pair, from its sizes and bytes alone.
MatchParams ChooseMatchParams(const uint8_t* old_bytes, size_t old_size,
                              const uint8_t* new_bytes, size_t new_size);

// Bytes of index the matcher allocates for an old file of old_size bytes.
uint64_t IndexBytes(size_t old_size, const MatchParams& params);

// A stretch of the new file: copied from the old file at old_offset, or
// (from_old false) literal bytes taken in order from the patch data.
struct MatchPiece {
  bool from_old;
  uint32_t old_offset;
  uint32_t length;
};

// The pieces that make up the whole new file, in order; false with *error
// set when the index cannot be allocated.
bool MatchFiles(const uint8_t* old_bytes, size_t old_size, const uint8_t* new_bytes,
                size_t new_size, const MatchParams& params, std::vector<MatchPiece>* pieces,
                std::string* error);

}  // namespace deltaup

#endif  // DELTAUP_DELTA_MATCHER_H_
