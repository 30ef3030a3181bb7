// One complete gzip member (RFC 1952) of a buffer, at the best ratio the
// installed libraries give: libdeflate's highest level, or zlib's 9 where
// libdeflate is missing. zlib inflates either.
#ifndef DELTAUP_DELTA_GZIP_MEMBER_H_
#define DELTAUP_DELTA_GZIP_MEMBER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace deltaup {

// False only when memory for the work runs out.
bool GzipMember(const uint8_t* bytes, size_t count, std::vector<uint8_t>* out);

}  // namespace deltaup

#endif  // DELTAUP_DELTA_GZIP_MEMBER_H_
