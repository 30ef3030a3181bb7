#include "delta/matcher.h"

#include <algorithm>
#include <sys/mman.h>

#include <cstring>

namespace deltaup {

namespace {

const uint32_t kNoPosition = 0xFFFFFFFF;
const int kRecentCount = 4;
const size_t kLargeText = size_t{1} << 20;
// A recent displacement that copies this much is taken without a lookup.
const size_t kRecentGoodEnough = 32;
// A copy at a recent displacement costs fewer control bytes (its offset
// is near the last one) and reads the old file in order: bytes it is worth.
const size_t kRecentBonus = 4;

inline uint64_t Load64(const uint8_t* p) {
  uint64_t value;
  memcpy(&value, p, 8);
  return value;
}

inline uint64_t WindowHash(const uint8_t* p, uint32_t window) {
  uint64_t hash = Load64(p) * 0x9E3779B97F4A7C15ull;
  if (window == 32) {
    hash ^= Load64(p + 8) * 0xC2B2AE3D27D4EB4Full;
    hash ^= Load64(p + 16) * 0x165667B19E3779F9ull;
    hash ^= Load64(p + 24) * 0xD6E8FEB86659FD93ull;
    hash = (hash ^ (hash >> 29)) * 0x9E3779B97F4A7C15ull;
  }
  return hash;
}

size_t ForwardLength(const uint8_t* a, const uint8_t* b, size_t limit) {
  size_t n = 0;
  while (n + 8 <= limit) {
    uint64_t differ = Load64(a + n) ^ Load64(b + n);
    if (differ != 0) return n + (__builtin_ctzll(differ) >> 3);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// Equal bytes just before a_end and b_end, at most limit.
size_t BackwardLength(const uint8_t* a_end, const uint8_t* b_end, size_t limit) {
  size_t n = 0;
  while (n < limit && a_end[-1 - static_cast<ptrdiff_t>(n)] == b_end[-1 - static_cast<ptrdiff_t>(n)])
    ++n;
  return n;
}

uint64_t IndexedPositions(size_t old_size, const MatchParams& params) {
  if (old_size < params.window) return 0;
  return (old_size - params.window) / params.index_step + 1;
}

unsigned BucketBits(uint64_t positions) {
  unsigned bits = 8;
  while (bits < 32 && (uint64_t{1} << (bits + 1)) <= positions) ++bits;
  return bits;
}

bool LooksLikeText(const uint8_t* bytes, size_t size) {
  if (size == 0) return false;
  size_t stride = std::max<size_t>(1, size / 65536);
  size_t seen = 0;
  size_t printable = 0;
  for (size_t i = 0; i < size; i += stride) {
    uint8_t c = bytes[i];
    seen += 1;
    if ((c >= 0x20 && c < 0x7F) || c == '\n' || c == '\r' || c == '\t') printable += 1;
  }
  return printable * 100 >= seen * 95;
}

// An array of 32-bit words in memory of its own, zeroed, in huge pages where
// the kernel has them: the index is read and written at random, and with
// 4 KiB pages nearly every access would also miss the TLB.
class WordArray {
 public:
  bool Allocate(uint64_t count) {
    bytes_ = count * sizeof(uint32_t);
    void* memory = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                        -1, 0);
    if (memory == MAP_FAILED) return false;
    madvise(memory, bytes_, MADV_HUGEPAGE);
    words_ = static_cast<uint32_t*>(memory);
    return true;
  }
  ~WordArray() {
    if (words_ != nullptr) munmap(words_, bytes_);
  }
  uint32_t& operator[](uint64_t i) { return words_[i]; }
  uint32_t operator[](uint64_t i) const { return words_[i]; }

 private:
  uint32_t* words_ = nullptr;
  uint64_t bytes_ = 0;
};

// Every index_step-th window of the old file, in chains of equal hashes,
// the latest position first.
class MatchIndex {
 public:
  bool Build(const uint8_t* old_bytes, size_t old_size, const MatchParams& params) {
    window_ = params.window;
    step_ = params.index_step;
    uint64_t positions = IndexedPositions(old_size, params);
    bits_ = BucketBits(positions);
    if (!heads_.Allocate(uint64_t{1} << bits_) || !links_.Allocate(positions + 1)) return false;
    // The buckets are taken kAhead positions ahead and fetched meanwhile: the
    // heads are far larger than the caches, and each is a miss.
    const uint64_t kAhead = 16;
    uint64_t ahead[kAhead];
    for (uint64_t slot = 0; slot < positions + kAhead; ++slot) {
      if (slot >= kAhead) {
        uint64_t earlier = slot - kAhead;
        uint64_t bucket = ahead[earlier % kAhead];
        links_[earlier] = heads_[bucket];
        heads_[bucket] = static_cast<uint32_t>(earlier * step_) + 1;
      }
      if (slot < positions) {
        uint64_t bucket = Bucket(old_bytes + slot * step_);
        __builtin_prefetch(&heads_[bucket], 1);
        ahead[slot % kAhead] = bucket;
      }
    }
    return true;
  }

  uint64_t Bucket(const uint8_t* p) const { return WindowHash(p, window_) >> (64 - bits_); }
  // Positions are kept plus one, so that the zeroed memory is an empty index.
  uint32_t First(const uint8_t* p) const { return heads_[Bucket(p)] - 1; }
  uint32_t Next(uint32_t position) const { return links_[position / step_] - 1; }

 private:
  uint32_t window_ = 8;
  uint32_t step_ = 1;
  unsigned bits_ = 8;
  WordArray heads_;
  WordArray links_;
};

struct Candidate {
  size_t new_start = 0;
  size_t old_start = 0;
  size_t length = 0;
  bool recent = false;

  size_t Score() const { return length + (recent ? kRecentBonus : 0); }
  size_t NewEnd() const { return new_start + length; }
};

class Matcher {
 public:
  Matcher(const uint8_t* old_bytes, size_t old_size, const uint8_t* new_bytes, size_t new_size,
          const MatchParams& params)
      : old_(old_bytes), old_size_(old_size), new_(new_bytes), new_size_(new_size),
        params_(params) {}

  bool BuildIndex() {
    indexed_ = old_size_ >= params_.window;
    return !indexed_ || index_.Build(old_, old_size_, params_);
  }

  void Run(std::vector<MatchPiece>* pieces) {
    pieces_ = pieces;
    size_t pos = 0;
    size_t literal_start = 0;
    while (pos < new_size_) {
      Candidate found = FindAt(pos, literal_start);
      if (found.length == 0) {
        ++pos;
        continue;
      }
      // One step of lazy matching: a clearly better copy one byte on wins.
      if (pos + 1 < new_size_) {
        Candidate next = FindAt(pos + 1, literal_start);
        if (next.Score() > found.Score() + 1) found = next;
      }
      AddLiteral(literal_start, found.new_start);
      AddCopy(found);
      pos = literal_start = found.NewEnd();
    }
    AddLiteral(literal_start, new_size_);
  }

 private:
  Candidate FindAt(size_t pos, size_t literal_start) {
    Candidate best;
    TryRecent(pos, literal_start, &best);
    if (best.length > 0 && best.NewEnd() - pos >= kRecentGoodEnough) return best;
    if (indexed_ && pos + params_.window <= new_size_) TryIndex(pos, literal_start, &best);
    return best;
  }

  // A copy of new bytes at pos from old bytes at old_pos, extended both ways.
  Candidate Extend(size_t pos, size_t old_pos, size_t literal_start, bool recent) const {
    Candidate c;
    size_t forward = ForwardLength(old_ + old_pos, new_ + pos,
                                   std::min(old_size_ - old_pos, new_size_ - pos));
    size_t backward = BackwardLength(old_ + old_pos, new_ + pos,
                                     std::min(old_pos, pos - literal_start));
    c.new_start = pos - backward;
    c.old_start = old_pos - backward;
    c.length = forward + backward;
    c.recent = recent;
    return c;
  }

  void TryRecent(size_t pos, size_t literal_start, Candidate* best) const {
    if (pos + params_.min_recent_copy > new_size_) return;
    for (int i = 0; i < recent_count_; ++i) {
      int64_t old_pos = static_cast<int64_t>(pos) + recent_[i];
      if (old_pos < 0 || static_cast<uint64_t>(old_pos) + params_.min_recent_copy > old_size_)
        continue;
      if (Load64(old_ + old_pos) != Load64(new_ + pos)) continue;
      Candidate c = Extend(pos, static_cast<size_t>(old_pos), literal_start, true);
      if (c.length >= params_.min_recent_copy && c.Score() > best->Score()) *best = c;
    }
  }

  void TryIndex(size_t pos, size_t literal_start, Candidate* best) const {
    const uint64_t head = Load64(new_ + pos);
    uint32_t depth = params_.chain_depth;
    for (uint32_t old_pos = index_.First(new_ + pos); old_pos != kNoPosition && depth > 0;
         old_pos = index_.Next(old_pos), --depth) {
      if (Load64(old_ + old_pos) != head) continue;
      Candidate c = Extend(pos, old_pos, literal_start, false);
      if (c.length >= params_.min_copy && c.Score() > best->Score()) *best = c;
    }
  }

  void AddLiteral(size_t start, size_t end) {
    if (end > start) pieces_->push_back({false, 0, static_cast<uint32_t>(end - start)});
  }

  void AddCopy(const Candidate& c) {
    if (!pieces_->empty()) {
      MatchPiece& last = pieces_->back();
      if (last.from_old && last.old_offset + uint64_t{last.length} == c.old_start) {
        last.length += static_cast<uint32_t>(c.length);
        Remember(static_cast<int64_t>(c.old_start) - static_cast<int64_t>(c.new_start));
        return;
      }
    }
    pieces_->push_back({true, static_cast<uint32_t>(c.old_start), static_cast<uint32_t>(c.length)});
    Remember(static_cast<int64_t>(c.old_start) - static_cast<int64_t>(c.new_start));
  }

  // The displacement goes first among the recent ones.
  void Remember(int64_t displacement) {
    int at = 0;
    while (at < recent_count_ && recent_[at] != displacement) ++at;
    if (at == recent_count_) {
      if (recent_count_ < kRecentCount) ++recent_count_;
      at = recent_count_ - 1;
    }
    for (; at > 0; --at) recent_[at] = recent_[at - 1];
    recent_[0] = displacement;
  }

  const uint8_t* old_;
  size_t old_size_;
  const uint8_t* new_;
  size_t new_size_;
  MatchParams params_;
  MatchIndex index_;
  bool indexed_ = false;
  int64_t recent_[kRecentCount] = {0, 0, 0, 0};
  int recent_count_ = 1;  // displacement 0: files that grow in place
  std::vector<MatchPiece>* pieces_ = nullptr;
};

}  // namespace

MatchParams ChooseMatchParams(const uint8_t* old_bytes, size_t old_size,
                              const uint8_t* new_bytes, size_t new_size) {
  MatchParams params;
  // Text repeats short strings everywhere: a longer window, and every other
  // position (binaries: every fourth). In a large text a copy at a recent displacement of
  // less than 16 bytes costs more control than its literal bytes cost once
  // deflated (with a whole file of context for them); in a small one not.
  if (LooksLikeText(new_bytes, new_size) && LooksLikeText(old_bytes, old_size)) {
    params.window = 32;
    params.index_step = 2;
    params.chain_depth = 32;
    if (new_size >= kLargeText) params.min_recent_copy = 16;
  }
  uint64_t full = IndexBytes(old_size, params);
  if (full > kIndexBudgetBytes) {
    uint64_t sparser = (full + kIndexBudgetBytes - 1) / kIndexBudgetBytes;
    params.index_step = static_cast<uint32_t>(params.index_step * sparser);
  }
  return params;
}

uint64_t IndexBytes(size_t old_size, const MatchParams& params) {
  uint64_t positions = IndexedPositions(old_size, params);
  return 4 * (positions + 1) + 4 * (uint64_t{1} << BucketBits(positions));
}

bool MatchFiles(const uint8_t* old_bytes, size_t old_size, const uint8_t* new_bytes,
                size_t new_size, const MatchParams& params, std::vector<MatchPiece>* pieces,
                std::string* error) {
  pieces->clear();
  Matcher matcher(old_bytes, old_size, new_bytes, new_size, params);
  if (!matcher.BuildIndex()) {
    *error = "out of memory for the index of the old file (" +
             std::to_string(IndexBytes(old_size, params) >> 20) + " MiB)";
    return false;
  }
  matcher.Run(pieces);
  return true;
}

}  // namespace deltaup
