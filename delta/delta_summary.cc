#include "delta/delta_summary.h"

#include <zlib.h>

#include <cstring>

namespace deltaup::delta {

namespace {

// The container's and the control's constants, here rather than from the
// reader's header, so that this needs neither GLib nor the delta library.
const char kDeltaMagic1_1[] = "%XDZ004%";
const char kDeltaMagic1_0_4[] = "%XDZ003%";
const char kDeltaMagic1_0[] = "%XDZ002%";
const uint32_t kDeltaHeaderBytes = 32;
const uint32_t kDeltaTailBytes = 12;
const uint32_t kSegmentsCompressedFlag = 8;
const uint32_t kCurrentControlType = 0x8003;  // the serial type ST_XdeltaControl

// The control's type and size words, the digest and at most five groups of
// the length.
const size_t kControlPrefixBytes = 4 + 4 + 16 + 5;
const unsigned kMaxNumberGroups = 5;

uint32_t BigEndianWord(const uint8_t* bytes) {
  return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
         uint32_t(bytes[3]);
}

// The bytes after the magic that locate the control: 12 with a trailing
// magic, 4 without; 0 for a magic the reader refuses.
uint32_t TailBytes(const uint8_t* bytes) {
  if (memcmp(bytes, kDeltaMagic1_1, 8) == 0 || memcmp(bytes, kDeltaMagic1_0_4, 8) == 0)
    return kDeltaTailBytes;
  if (memcmp(bytes, kDeltaMagic1_0, 8) == 0) return 4;
  return 0;
}

// Inflates the start of a gzip stream into prefix; the number of bytes got.
size_t InflatePrefix(const uint8_t* in, size_t in_size, uint8_t* prefix, size_t prefix_size) {
  z_stream stream = {};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return 0;
  stream.next_in = const_cast<Bytef*>(in);
  stream.avail_in = static_cast<uInt>(in_size);
  stream.next_out = prefix;
  stream.avail_out = static_cast<uInt>(prefix_size);
  int result = Z_OK;
  while (result == Z_OK && stream.avail_out > 0 && stream.avail_in > 0)
    result = inflate(&stream, Z_NO_FLUSH);
  size_t got = prefix_size - stream.avail_out;
  inflateEnd(&stream);
  return result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR ? got : 0;
}

bool IsGzip(const uint8_t* segment, size_t size) {
  return size >= 2 && segment[0] == 0x1F && segment[1] == 0x8B;
}

// The first bytes of the control segment, as the reader's stream gives them:
// a compressed segment may still hold plain bytes.
size_t ControlPrefix(const uint8_t* segment, size_t size, bool compressed, uint8_t* prefix) {
  if (compressed && IsGzip(segment, size))
    return InflatePrefix(segment, size, prefix, kControlPrefixBytes);
  size_t got = size < kControlPrefixBytes ? size : kControlPrefixBytes;
  memcpy(prefix, segment, got);
  return got;
}

// A base-128 number, low group first, as the serializer writes it.
bool ReadNumber(const uint8_t* bytes, size_t size, uint32_t* value) {
  uint64_t sum = 0;
  for (unsigned group = 0; group < kMaxNumberGroups && group < size; group++) {
    sum |= uint64_t(bytes[group] & 0x7F) << (7 * group);
    if ((bytes[group] & 0x80) == 0) {
      if (sum > UINT32_MAX) return false;
      *value = static_cast<uint32_t>(sum);
      return true;
    }
  }
  return false;
}

}  // namespace

bool ReadDeltaSummary(const uint8_t* bytes, size_t size, DeltaSummary* summary) {
  if (size < kDeltaHeaderBytes) return false;
  uint32_t tail = TailBytes(bytes);
  if (tail == 0 || size - kDeltaHeaderBytes < tail) return false;
  if (tail == kDeltaTailBytes && memcmp(bytes + size - 8, bytes, 8) != 0) return false;
  size_t control_end = size - tail;
  size_t control_offset = BigEndianWord(bytes + control_end);
  if (control_offset < kDeltaHeaderBytes || control_offset > control_end) return false;

  bool compressed = (BigEndianWord(bytes + 8) & kSegmentsCompressedFlag) != 0;
  uint8_t prefix[kControlPrefixBytes];
  size_t got =
      ControlPrefix(bytes + control_offset, control_end - control_offset, compressed, prefix);
  if (got < 8 + 16 || BigEndianWord(prefix) != kCurrentControlType) return false;
  uint32_t to_len = 0;
  if (!ReadNumber(prefix + 24, got - 24, &to_len)) return false;
  memcpy(summary->to_md5, prefix + 8, 16);
  summary->to_len = to_len;
  return true;
}

}  // namespace deltaup::delta
