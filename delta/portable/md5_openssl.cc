// OpenSSL 3 marks the one-call-per-step MD5 functions deprecated in favour
// of EVP, which would allocate a context per digest; these keep the digest
// a plain value with the same assembly.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include "delta/portable/md5_digest.h"

namespace deltaup {

static_assert(sizeof(MD5_CTX) <= 128, "MD5_CTX fits the digest's state");

namespace {
MD5_CTX* Context(unsigned char* state) { return reinterpret_cast<MD5_CTX*>(state); }
}  // namespace

Md5Digest::Md5Digest() { Start(); }

void Md5Digest::Start() { MD5_Init(Context(state_)); }

void Md5Digest::Update(const uint8_t* bytes, size_t count) {
  if (count > 0) MD5_Update(Context(state_), bytes, count);
}

Md5Bytes Md5Digest::Final() {
  Md5Bytes digest;
  MD5_Final(digest.data(), Context(state_));
  Start();
  return digest;
}

}  // namespace deltaup
