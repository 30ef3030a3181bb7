// The portable backend's MD5 fed in pieces, behind a name of its own, for
// code that cannot see md5_digest.h (its own types take the name Md5Digest).
#ifndef DELTAUP_DELTA_PORTABLE_MD5_STREAM_H_
#define DELTAUP_DELTA_PORTABLE_MD5_STREAM_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace deltaup {

class Md5Stream {
 public:
  Md5Stream();
  ~Md5Stream();
  Md5Stream(const Md5Stream&) = delete;
  Md5Stream& operator=(const Md5Stream&) = delete;

  void Update(const uint8_t* bytes, size_t count);
  std::array<uint8_t, 16> Final();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace deltaup

#endif  // DELTAUP_DELTA_PORTABLE_MD5_STREAM_H_
