#include "delta/gzip_member.h"

#include <zlib.h>

#include <algorithm>

#ifdef DELTAUP_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace deltaup {

namespace {

#ifdef DELTAUP_HAVE_LIBDEFLATE
// Level 12 parses near-optimally but slowly; past this size its time
// outgrows the bytes it saves, and level 9 is taken (by size alone, so that
// the same input always gives the same member).
const size_t kHighestLevelLimit = size_t{512} << 20;

bool DeflateWithLibdeflate(const uint8_t* bytes, size_t count, std::vector<uint8_t>* out) {
  libdeflate_compressor* compressor =
      libdeflate_alloc_compressor(count <= kHighestLevelLimit ? 12 : 9);
  if (compressor == nullptr) return false;
  out->resize(libdeflate_gzip_compress_bound(compressor, count));
  size_t size = libdeflate_gzip_compress(compressor, bytes, count, out->data(), out->size());
  libdeflate_free_compressor(compressor);
  out->resize(size);
  return size > 0;
}
#else
bool DeflateWithZlib(const uint8_t* bytes, size_t count, std::vector<uint8_t>* out) {
  z_stream stream = {};
  // 31: a gzip wrapper around the deflate stream.
  if (deflateInit2(&stream, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out->resize(deflateBound(&stream, count) + 64);
  stream.next_in = const_cast<Bytef*>(bytes);
  stream.next_out = out->data();
  bool done = true;
  // avail_in is 32 bits wide: a larger buffer is given in pieces.
  while (done) {
    size_t left_in = count - (stream.next_in - bytes);
    stream.avail_in = static_cast<uInt>(left_in < (1u << 30) ? left_in : (1u << 30));
    stream.avail_out = static_cast<uInt>(std::min<size_t>(out->data() + out->size() - stream.next_out, 1u << 30));
    int flush = left_in == stream.avail_in ? Z_FINISH : Z_NO_FLUSH;
    int result = deflate(&stream, flush);
    if (result == Z_STREAM_END) break;
    done = result == Z_OK || result == Z_BUF_ERROR;
  }
  out->resize(stream.next_out - out->data());
  deflateEnd(&stream);
  return done;
}
#endif

}  // namespace

bool GzipMember(const uint8_t* bytes, size_t count, std::vector<uint8_t>* out) {
#ifdef DELTAUP_HAVE_LIBDEFLATE
  return DeflateWithLibdeflate(bytes, count, out);
#else
  return DeflateWithZlib(bytes, count, out);
#endif
}

}  // namespace deltaup
