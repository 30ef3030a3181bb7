/*
 * Turns the payload's trailer and directory entries into fixed little-endian bytes and back.
 * Fields are moved byte by byte with shifts, so neither the machine's byte order nor struct
 * padding reaches the file. Each encoder and its decoder repeat the same offsets and must change
 * together. The decoders accept any bytes; comparing checksums, version and magic is left to the
 * caller.
 */
#include "shell/payload_layout.h"

#include <zlib.h>

#include <cstring>

namespace deltaup {

const uint8_t kPayloadMagic[kMagicSize] = {'D', 'U', 'P', 'S', 'T', 'O', 'R', 'E'};

namespace {

// Both the place of the checksum and the number of bytes it covers: everything before it. Version
// and magic come after it and are not covered.
constexpr size_t kTrailerCrcOffset = 32;

// Lowest byte first: 0x11223344 is stored as 44 33 22 11.
void Put32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

void Put64(uint8_t* out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Starts at the highest byte, in[3], and shifts it up as the lower ones follow.
uint32_t Get32(const uint8_t* in) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

uint64_t Get64(const uint8_t* in) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

}  // namespace

// crc32_z takes a size_t length where crc32 takes a 32-bit one. Zero bytes give 0.
uint32_t PayloadCrc(const uint8_t* data, uint64_t size) {
  return static_cast<uint32_t>(crc32_z(0, data, static_cast<z_size_t>(size)));
}

uint32_t TrailerCrc(const uint8_t* trailer_bytes) {
  return PayloadCrc(trailer_bytes, kTrailerCrcOffset);
}

void EncodeTrailer(const PayloadTrailer& trailer, uint8_t* out) {
  Put64(out, trailer.payload_offset);
  Put64(out + 8, trailer.directory_offset);
  Put64(out + 16, trailer.directory_size);
  Put32(out + 24, trailer.entry_count);
  Put32(out + 28, trailer.directory_crc);
  Put32(out + 36, trailer.version);
  std::memcpy(out + 40, kPayloadMagic, kMagicSize);
  // Has to come after the fields in bytes 0 to 31 are written, as it reads them back from out.
  Put32(out + kTrailerCrcOffset, TrailerCrc(out));
}

PayloadTrailer DecodeTrailer(const uint8_t* in) {
  PayloadTrailer trailer;
  trailer.payload_offset = Get64(in);
  trailer.directory_offset = Get64(in + 8);
  trailer.directory_size = Get64(in + 16);
  trailer.entry_count = Get32(in + 24);
  trailer.directory_crc = Get32(in + 28);
  // The value as stored, to be compared with TrailerCrc(in).
  trailer.trailer_crc = Get32(in + kTrailerCrcOffset);
  trailer.version = Get32(in + 36);
  return trailer;
}

// Two 8-byte and four 4-byte fields fill the 32 bytes of kEntrySize without a gap.
void EncodeEntry(const PayloadEntry& entry, uint8_t* out) {
  Put64(out, entry.data_offset);
  Put64(out + 8, entry.data_size);
  Put32(out + 16, entry.type_offset);
  Put32(out + 20, entry.type_length);
  Put32(out + 24, entry.name_offset);
  Put32(out + 28, entry.name_length);
}

PayloadEntry DecodeEntry(const uint8_t* in) {
  PayloadEntry entry;
  entry.data_offset = Get64(in);
  entry.data_size = Get64(in + 8);
  entry.type_offset = Get32(in + 16);
  entry.type_length = Get32(in + 20);
  entry.name_offset = Get32(in + 24);
  entry.name_length = Get32(in + 28);
  return entry;
}

}  // namespace deltaup
