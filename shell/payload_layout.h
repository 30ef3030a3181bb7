// The on-disk pieces of the resource payload that ends a patcher executable
// (docs/payload-format.md): the trailer and the directory entries, with
// their little-endian encoding. Shared by the reader and the writer so both
// sides agree byte for byte.
#ifndef DELTAUP_SHELL_PAYLOAD_LAYOUT_H_
#define DELTAUP_SHELL_PAYLOAD_LAYOUT_H_

#include <cstddef>
#include <cstdint>

namespace deltaup {

constexpr uint32_t kPayloadVersion = 1;
constexpr uint64_t kPayloadAlignment = 16;
constexpr size_t kTrailerSize = 48;
constexpr size_t kEntrySize = 32;
constexpr size_t kMagicSize = 8;
extern const uint8_t kPayloadMagic[kMagicSize];

struct PayloadTrailer {
  uint64_t payload_offset = 0;
  uint64_t directory_offset = 0;
  uint64_t directory_size = 0;
  uint32_t entry_count = 0;
  uint32_t directory_crc = 0;
  uint32_t trailer_crc = 0;  // over the first 32 bytes of the trailer
  uint32_t version = kPayloadVersion;
};

struct PayloadEntry {
  uint64_t data_offset = 0;  // from the start of the file
  uint64_t data_size = 0;
  uint32_t type_offset = 0;  // from the start of the directory
  uint32_t type_length = 0;
  uint32_t name_offset = 0;
  uint32_t name_length = 0;
};

// Writes the trailer, magic included, to out[0..kTrailerSize); the trailer
// checksum is computed here, trailer.trailer_crc is not used.
void EncodeTrailer(const PayloadTrailer& trailer, uint8_t* out);
// Reads in[0..kTrailerSize); the magic is not checked here.
PayloadTrailer DecodeTrailer(const uint8_t* in);
// The checksum the trailer's first 32 bytes must carry.
uint32_t TrailerCrc(const uint8_t* trailer_bytes);

void EncodeEntry(const PayloadEntry& entry, uint8_t* out);
PayloadEntry DecodeEntry(const uint8_t* in);

// CRC-32 (the zlib / IEEE 802.3 one) of size bytes.
uint32_t PayloadCrc(const uint8_t* data, uint64_t size);

constexpr uint64_t AlignUp(uint64_t value) {
  return (value + kPayloadAlignment - 1) & ~(kPayloadAlignment - 1);
}

}  // namespace deltaup

#endif  // DELTAUP_SHELL_PAYLOAD_LAYOUT_H_
