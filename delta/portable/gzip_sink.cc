/*
 * Compresses the bytes written and passes them to the inner sink in pieces of at most 64 KiB.
 * Finish must come last, since it flushes what zlib still holds and writes the trailer.
 */
#include "delta/portable/gzip_sink.h"

#include <cstring>

namespace deltaup {

GzipSink::GzipSink(std::unique_ptr<ByteSink> inner) : inner_(std::move(inner)), out_(1 << 16) {
  std::memset(&stream_, 0, sizeof stream_);
  ready_ = deflateInit2(&stream_, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

GzipSink::~GzipSink() {
  if (ready_) deflateEnd(&stream_);
}

bool GzipSink::Deflate(int flush) {
  for (;;) {
    stream_.next_out = out_.data();
    stream_.avail_out = static_cast<uInt>(out_.size());
    int result = deflate(&stream_, flush);
    if (result == Z_STREAM_ERROR) return false;
    size_t made = out_.size() - stream_.avail_out;
    if (made > 0 && !inner_->Write(out_.data(), made)) return false;
    // A full buffer may leave output pending, so 65536 bytes made means another pass; Z_BUF_ERROR
    // there just means nothing was left.
    if (flush == Z_FINISH ? result == Z_STREAM_END : stream_.avail_in == 0 && stream_.avail_out > 0)
      return true;
  }
}

bool GzipSink::Write(const uint8_t* bytes, size_t count) {
  if (!ready_) return false;
  stream_.next_in = const_cast<uint8_t*>(bytes);
  stream_.avail_in = static_cast<uInt>(count);
  return Deflate(Z_NO_FLUSH);
}

bool GzipSink::Finish() {
  bool ok = ready_ && !finished_;
  finished_ = true;
  if (ok) {
    stream_.next_in = nullptr;
    stream_.avail_in = 0;
    ok = Deflate(Z_FINISH);
  }
  // The inner sink is finished even when compression failed.
  return inner_->Finish() && ok;
}

}  // namespace deltaup
