/*
 * Copies bytes out of memory for both in-memory sources, cutting each read at the end of what they
 * hold.
 */
#include "delta/portable/byte_io.h"

#include <algorithm>
#include <cstring>

namespace deltaup {

namespace {

size_t ReadFrom(const uint8_t* held, size_t length, uint64_t offset, uint8_t* bytes, size_t count) {
  // This comes first because length - offset would wrap around for an offset past the end.
  if (offset >= length) return 0;
  const size_t n = std::min<uint64_t>(count, length - offset);
  std::memcpy(bytes, held + offset, n);
  return n;
}

}  // namespace

size_t BytesView::ReadAt(uint64_t offset, uint8_t* bytes, size_t count) {
  if (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed)) return 0;
  return ReadFrom(bytes_, length_, offset, bytes, count);
}

size_t MemorySource::ReadAt(uint64_t offset, uint8_t* bytes, size_t count) {
  return ReadFrom(bytes_.data(), bytes_.size(), offset, bytes, count);
}

}  // namespace deltaup
