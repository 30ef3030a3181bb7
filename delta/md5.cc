// OpenSSL 3 marks the one-call-per-step MD5 functions deprecated in favour of
// EVP, which would need a context allocated and freed per handle; these keep
// the handle a plain zeroed record and use the same assembly.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "delta/md5.h"

namespace deltaup::delta {

void Md5Init(Md5Context* ctx) { MD5_Init(ctx); }

void Md5Update(Md5Context* ctx, const guint8* bytes, size_t count) {
  MD5_Update(ctx, bytes, count);
}

void Md5Final(guint8 digest[16], Md5Context* ctx) { MD5_Final(digest, ctx); }

}  // namespace deltaup::delta
