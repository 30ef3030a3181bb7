// OpenSSL 3 marks the one-call-per-step MD5 functions deprecated in favour of
// EVP, which would need a context allocated and freed per handle; these keep
// the handle a plain zeroed record and use the same assembly.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "delta/md5.h"

namespace deltaup::delta {

void delta_md5_init(DeltaMd5Ctx* ctx) { MD5_Init(ctx); }

void delta_md5_update(DeltaMd5Ctx* ctx, const guint8* bytes, size_t count) {
  MD5_Update(ctx, bytes, count);
}

void delta_md5_final(guint8 digest[16], DeltaMd5Ctx* ctx) { MD5_Final(digest, ctx); }

}  // namespace deltaup::delta
