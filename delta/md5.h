// The MD5 of the handles' digests, computed with OpenSSL's hand-tuned code:
// the output's MD5 is the longest single computation of an apply, and this
// one is about a quarter faster than EDSIO's portable C. Same digests.
#ifndef DELTAUP_DELTA_MD5_H_
#define DELTAUP_DELTA_MD5_H_

#include <openssl/md5.h>

#include <cstddef>

#include "delta/xdelta_lib.h"

namespace deltaup::delta {

using Md5Context = MD5_CTX;

void Md5Init(Md5Context* ctx);
void Md5Update(Md5Context* ctx, const guint8* bytes, size_t count);
void Md5Final(guint8 digest[16], Md5Context* ctx);

}  // namespace deltaup::delta

#endif  // DELTAUP_DELTA_MD5_H_
