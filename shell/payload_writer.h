// Builds the resource payload of a patcher (docs/payload-format.md) and
// appends it to a copy of the patcher executable; the patch maker's side of
// ResourceStore.
#ifndef DELTAUP_SHELL_PAYLOAD_WRITER_H_
#define DELTAUP_SHELL_PAYLOAD_WRITER_H_

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "shell/byte_span.h"

namespace deltaup {

// Type and name are 8-bit text: not empty, no zero byte. Each (type, name)
// pair may appear once; the order given does not matter.
struct PayloadResource {
  std::string type;
  std::string name;
  std::vector<uint8_t> bytes;
};

struct PayloadBytes {
  std::vector<uint8_t> bytes;
  std::string error;  // empty on success; then bytes is the whole payload
};

// The bytes to append to an executable of executable_size bytes, starting
// with the zero padding that aligns the payload.
PayloadBytes BuildPayload(uint64_t executable_size,
                          const std::vector<PayloadResource>& resources);

// Writes executable and then its payload to out. Returns an empty string, or
// why the output is unusable (bad resources: nothing written; stream failed).
std::string WriteExecutableWithPayload(
    std::ostream& out, ByteSpan executable,
    const std::vector<PayloadResource>& resources);

}  // namespace deltaup

#endif  // DELTAUP_SHELL_PAYLOAD_WRITER_H_
