#include "delta/portable/md5_digest.h"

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
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

}  // namespace deltaup
