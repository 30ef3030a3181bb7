#include "delta/portable/byte_io.h"

#include <algorithm>
#include <cstring>

namespace deltaup {

size_t MemorySource::ReadAt(uint64_t offset, uint8_t* bytes, size_t count) {
  if (offset >= bytes_.size()) return 0;
  size_t n = std::min<uint64_t>(count, bytes_.size() - offset);
  std::memcpy(bytes, bytes_.data() + offset, n);
  return n;
}

}  // namespace deltaup
