#include "delta/gzip_member.h"

#include <zlib.h>

#include <algorithm>

#ifdef DELTAUP_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace deltaup {

namespace {

bool DeflateWithZlib(const uint8_t* bytes, size_t count, std::vector<uint8_t>* out) {
  z_stream stream = {};
  // 31: a gzip wrapper around the deflate stream.
  if (deflateInit2(&stream, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out->clear();
  std::vector<uint8_t> piece(size_t{1} << 20);
  size_t given = 0;
  int flush = Z_NO_FLUSH;
  // zlib counts in 32 bits: a larger buffer is given in parts.
  while (flush != Z_FINISH) {
    size_t part = std::min<size_t>(count - given, size_t{1} << 30);
    stream.next_in = const_cast<Bytef*>(bytes + given);
    stream.avail_in = static_cast<uInt>(part);
    given += part;
    flush = given == count ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = piece.data();
      stream.avail_out = static_cast<uInt>(piece.size());
      if (deflate(&stream, flush) == Z_STREAM_ERROR) {
        deflateEnd(&stream);
        return false;
      }
      out->insert(out->end(), piece.data(), piece.data() + piece.size() - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return true;
}

#ifdef DELTAUP_HAVE_LIBDEFLATE
// Level 12 parses near-optimally but slowly. Past a few MiB (a new file's
// whole contents, say) level 10 comes within a few tenths of a percent of
// it in well under half the time, and past 512 MiB level 9 is taken. The
// level follows the size alone, so that the same input always gives the
// same member.
const size_t kHighestLevelLimit = size_t{4} << 20;
const size_t kHighLevelLimit = size_t{512} << 20;

int LevelFor(size_t count) {
  if (count <= kHighestLevelLimit) return 12;
  return count <= kHighLevelLimit ? 10 : 9;
}
// Below this size zlib is tried too, and the smaller member kept: on a few
// dozen bytes zlib's choice of blocks is sometimes a byte shorter.
const size_t kBothTriedLimit = size_t{1} << 20;

bool DeflateWithLibdeflate(const uint8_t* bytes, size_t count, std::vector<uint8_t>* out) {
  libdeflate_compressor* compressor =
      libdeflate_alloc_compressor(LevelFor(count));
  if (compressor == nullptr) return false;
  out->resize(libdeflate_gzip_compress_bound(compressor, count));
  size_t size = libdeflate_gzip_compress(compressor, bytes, count, out->data(), out->size());
  libdeflate_free_compressor(compressor);
  out->resize(size);
  return size > 0;
}
#endif

}  // namespace

bool GzipMember(const uint8_t* bytes, size_t count, std::vector<uint8_t>* out) {
#ifdef DELTAUP_HAVE_LIBDEFLATE
  if (!DeflateWithLibdeflate(bytes, count, out)) return false;
  std::vector<uint8_t> by_zlib;
  if (count <= kBothTriedLimit && DeflateWithZlib(bytes, count, &by_zlib) &&
      by_zlib.size() < out->size())
    out->swap(by_zlib);
  return true;
#else
  return DeflateWithZlib(bytes, count, out);
#endif
}

}  // namespace deltaup
