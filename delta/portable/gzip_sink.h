// An output written as one gzip member at level 9 with the default
// strategy, as zlib's gzip stream writes it after gzsetparams(9).
#ifndef DELTAUP_DELTA_PORTABLE_GZIP_SINK_H_
#define DELTAUP_DELTA_PORTABLE_GZIP_SINK_H_

#include <zlib.h>

#include <memory>
#include <vector>

#include "delta/portable/byte_io.h"

namespace deltaup {

class GzipSink : public ByteSink {
 public:
  explicit GzipSink(std::unique_ptr<ByteSink> inner);
  ~GzipSink() override;
  GzipSink(const GzipSink&) = delete;
  GzipSink& operator=(const GzipSink&) = delete;

  bool Write(const uint8_t* bytes, size_t count) override;
  bool Finish() override;
  std::string FailureText() const override { return inner_->FailureText(); }

 private:
  bool Deflate(int flush);

  std::unique_ptr<ByteSink> inner_;
  z_stream stream_;
  bool ready_ = false;
  bool finished_ = false;
  std::vector<uint8_t> out_;
};

}  // namespace deltaup

#endif  // DELTAUP_DELTA_PORTABLE_GZIP_SINK_H_
