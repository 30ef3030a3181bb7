// MD5 (RFC 1321) for the portable delta backend: OpenSSL's where it is
// linked (md5_openssl.cc), our own elsewhere (md5_rfc1321.cc); the build
// compiles exactly one of them.
#ifndef DELTAUP_DELTA_PORTABLE_MD5_DIGEST_H_
#define DELTAUP_DELTA_PORTABLE_MD5_DIGEST_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace deltaup {

typedef std::array<uint8_t, 16> Md5Bytes;

class Md5Digest {
 public:
  Md5Digest();
  void Update(const uint8_t* bytes, size_t count);
  // The digest of every byte given since construction or the last Final;
  // starts again afterwards.
  Md5Bytes Final();

 private:
  void Start();
  alignas(8) unsigned char state_[128];
};

Md5Bytes Md5Of(const uint8_t* bytes, size_t count);
// 32 lower-case hexadecimal digits.
std::string Md5Hex(const Md5Bytes& digest);

}  // namespace deltaup

#endif  // DELTAUP_DELTA_PORTABLE_MD5_DIGEST_H_
