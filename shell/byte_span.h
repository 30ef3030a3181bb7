// A read-only view of bytes owned elsewhere (a mapped file, a buffer).
#ifndef DELTAUP_SHELL_BYTE_SPAN_H_
#define DELTAUP_SHELL_BYTE_SPAN_H_

#include <cstddef>
#include <cstdint>

namespace deltaup {

struct ByteSpan {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

}  // namespace deltaup

#endif  // DELTAUP_SHELL_BYTE_SPAN_H_
