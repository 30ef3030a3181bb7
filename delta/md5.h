// The MD5 of the handles' digests, computed with OpenSSL's hand-tuned code:
// the output's MD5 is the longest single computation of an apply, and this
// one is about a quarter faster than EDSIO's portable C. Same digests.
#ifndef DELTAUP_DELTA_MD5_H_
#define DELTAUP_DELTA_MD5_H_

#include <openssl/md5.h>

#include <cstddef>

#include "delta/xdelta_lib.h"

namespace deltaup::delta {

typedef MD5_CTX DeltaMd5Ctx;

void delta_md5_init(DeltaMd5Ctx* ctx);
void delta_md5_update(DeltaMd5Ctx* ctx, const guint8* bytes, size_t count);
void delta_md5_final(guint8 digest[16], DeltaMd5Ctx* ctx);

}  // namespace deltaup::delta

#endif  // DELTAUP_DELTA_MD5_H_
