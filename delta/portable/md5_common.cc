/*
 * Digests a buffer in one call, spells digests as hexadecimal text, and passes Md5Stream's calls
 * to an Md5Digest kept behind its pointer.
 */
#include "delta/portable/md5_digest.h"
#include "delta/portable/md5_stream.h"

namespace deltaup {

Md5Bytes Md5Of(const uint8_t* bytes, size_t count) {
  Md5Digest digest;
  digest.Update(bytes, count);
  return digest.Final();
}

std::string Md5Hex(const Md5Bytes& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : digest) {
    // High half first: 0x0c gives "0c".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

struct Md5Stream::State {
  Md5Digest digest;
};

Md5Stream::Md5Stream() : state_(new State) {}
// Defaulted here because unique_ptr can delete State only where it is complete.
Md5Stream::~Md5Stream() = default;
void Md5Stream::Update(const uint8_t* bytes, size_t count) { state_->digest.Update(bytes, count); }
std::array<uint8_t, 16> Md5Stream::Final() { return state_->digest.Final(); }

}  // namespace deltaup
