// MD5 written from RFC 1321, for builds without OpenSSL (the Windows
// edition). The state is the four words, the byte count and a partial block.
#include <cstring>

#include "delta/portable/md5_digest.h"

namespace deltaup {

namespace {

// Laid over Md5Digest's state_, whose 8-byte alignment count needs. How full block is follows from
// count % 64, so count must grow with every byte stored.
struct Md5State {
  uint32_t words[4];
  uint64_t count;
  uint8_t block[64];
};
static_assert(sizeof(Md5State) <= 128, "the state fits the digest's storage");

Md5State* State(unsigned char* state) { return reinterpret_cast<Md5State*>(state); }

// The per-step shifts and the sines' table of section 3.4.
const uint8_t kShifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                             5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                             4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                             6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
const uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};

// shift must be 1 to 31, since shifting 32 bits by 32 is undefined; kShifts holds 4 to 23.
uint32_t RotateLeft(uint32_t value, unsigned shift) {
  return (value << shift) | (value >> (32 - shift));
}

void Transform(uint32_t words[4], const uint8_t block[64]) {
  uint32_t x[16];
  // Built byte by byte, least significant first, so the host's byte order and the block's
  // alignment don't matter: 01 02 03 04 gives 0x04030201.
  for (int i = 0; i < 16; i++)
    x[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 |
           uint32_t(block[4 * i + 2]) << 16 | uint32_t(block[4 * i + 3]) << 24;
  uint32_t a = words[0], b = words[1], c = words[2], d = words[3];
  for (int i = 0; i < 64; i++) {
    uint32_t f;
    int k;
    if (i < 16) {
      f = (b & c) | (~b & d);
      k = i;
    } else if (i < 32) {
      f = (b & d) | (c & ~d);
      // The multipliers 5, 3 and 7 are odd, so each round of 16 steps reads every word of x once;
      // here 1, 6, 11, 0 and so on.
      k = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      k = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      k = (7 * i) % 16;
    }
    // Computed before the four move along, as it needs the old a and b; the sums wrap at 32 bits,
    // as MD5 requires.
    uint32_t next = b + RotateLeft(a + f + kSines[i] + x[k], kShifts[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  words[0] += a;
  words[1] += b;
  words[2] += c;
  words[3] += d;
}

}  // namespace

Md5Digest::Md5Digest() { Start(); }

void Md5Digest::Start() {
  Md5State* s = State(state_);
  s->words[0] = 0x67452301;
  s->words[1] = 0xefcdab89;
  s->words[2] = 0x98badcfe;
  s->words[3] = 0x10325476;
  s->count = 0;
}

void Md5Digest::Update(const uint8_t* bytes, size_t count) {
  Md5State* s = State(state_);
  // Read before count grows, or the new bytes would land at the wrong place in block.
  size_t used = s->count % 64;
  s->count += count;
  while (count > 0) {
    // With 60 bytes held and 10 given, 4 fill the block, which is transformed, and 6 begin the
    // next.
    size_t n = 64 - used < count ? 64 - used : count;
    std::memcpy(s->block + used, bytes, n);
    used += n;
    bytes += n;
    count -= n;
    if (used == 64) {
      Transform(s->words, s->block);
      used = 0;
    }
  }
}

Md5Bytes Md5Digest::Final() {
  Md5State* s = State(state_);
  // Taken before the padding, which Update adds to count as well.
  uint64_t bits = s->count * 8;
  static const uint8_t kPadding[64] = {0x80};
  size_t used = s->count % 64;
  // Pads to 56 bytes past a block boundary, leaving 8 for the length, and by at least the 0x80
  // byte: 55 held take 1, 56 held take 64.
  Update(kPadding, used < 56 ? 56 - used : 120 - used);
  uint8_t length[8];
  for (int i = 0; i < 8; i++) length[i] = uint8_t(bits >> (8 * i));
  // Fills the block exactly, so Update transforms it and the words are final.
  Update(length, 8);
  Md5Bytes digest;
  // Low byte first, as the input was read: 0x67452301 comes out as 01 23 45 67.
  for (int i = 0; i < 16; i++) digest[i] = uint8_t(s->words[i / 4] >> (8 * (i % 4)));
  Start();
  return digest;
}

}  // namespace deltaup
