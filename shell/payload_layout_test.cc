/*
 * Pins the payload's byte layout, so that a moved, narrowed or byte-swapped field fails a test.
 * Each struct is encoded once and read back at literal offsets by ReadLe, which does not use the
 * decoders under test. The bytes are then decoded and encoded again, which checks the decoders
 * against an encoder already proven. The CRC is checked on its own against a known value.
 */
#include "shell/payload_layout.h"

#include <gtest/gtest.h>

#include <cstring>

namespace deltaup {
namespace {

// Takes a width of up to 8 bytes, the last one being the most significant.
uint64_t ReadLe(const uint8_t* bytes, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// The byte positions docs/payload-format.md gives, with values wider than
// 32 bits where the field is 64 bits wide; decoding gives the same fields
// back.
TEST(PayloadLayoutTest, TrailerFieldsSitWhereDocumented) {
  PayloadTrailer trailer;
  // The bytes within each offset differ, so a reversed order cannot pass unnoticed.
  trailer.payload_offset = 0x1122334455667788u;
  trailer.directory_offset = 0x0102030405060708u;
  // Cut to 32 bits this would read back as 0x20.
  trailer.directory_size = 0x1000000020u;
  trailer.entry_count = 0xA1B2C3D4u;
  trailer.directory_crc = 0x99887766u;
  uint8_t bytes[kTrailerSize];
  EncodeTrailer(trailer, bytes);

  EXPECT_EQ(ReadLe(bytes + 0, 8), trailer.payload_offset);
  EXPECT_EQ(ReadLe(bytes + 8, 8), trailer.directory_offset);
  EXPECT_EQ(ReadLe(bytes + 16, 8), trailer.directory_size);
  EXPECT_EQ(ReadLe(bytes + 24, 4), trailer.entry_count);
  EXPECT_EQ(ReadLe(bytes + 28, 4), trailer.directory_crc);
  // The struct's trailer_crc was left at 0, so this value can come only from the encoder.
  EXPECT_EQ(ReadLe(bytes + 32, 4), PayloadCrc(bytes, 32));
  EXPECT_EQ(ReadLe(bytes + 36, 4), 1u);
  EXPECT_EQ(std::memcmp(bytes + 40, "DUPSTORE", 8), 0);

  uint8_t again[kTrailerSize];
  // The encoder writes the magic and the checksum anew, so this comparison proves the other
  // fields, not that the decoder read trailer_crc.
  EncodeTrailer(DecodeTrailer(bytes), again);
  EXPECT_EQ(std::memcmp(again, bytes, kTrailerSize), 0);
}

TEST(PayloadLayoutTest, EntryFieldsSitWhereDocumented) {
  PayloadEntry entry;
  entry.data_offset = 0x1122334455667780u;
  entry.data_size = 0x0102030405060708u;
  // The four 32-bit values have their top bit set and differ from each other, which shows up
  // swapped neighbours.
  entry.type_offset = 0xA1A2A3A4u;
  entry.type_length = 0xB1B2B3B4u;
  entry.name_offset = 0xC1C2C3C4u;
  entry.name_length = 0xD1D2D3D4u;
  uint8_t bytes[kEntrySize];
  EncodeEntry(entry, bytes);

  EXPECT_EQ(ReadLe(bytes + 0, 8), entry.data_offset);
  EXPECT_EQ(ReadLe(bytes + 8, 8), entry.data_size);
  EXPECT_EQ(ReadLe(bytes + 16, 4), entry.type_offset);
  EXPECT_EQ(ReadLe(bytes + 20, 4), entry.type_length);
  EXPECT_EQ(ReadLe(bytes + 24, 4), entry.name_offset);
  EXPECT_EQ(ReadLe(bytes + 28, 4), entry.name_length);

  uint8_t again[kEntrySize];
  EncodeEntry(DecodeEntry(bytes), again);
  EXPECT_EQ(std::memcmp(again, bytes, kEntrySize), 0);
}

// The check value of the standard CRC-32.
TEST(PayloadLayoutTest, CrcIsTheStandardOne) {
  const char* text = "123456789";
  // The length of 9 leaves out the string's closing zero.
  EXPECT_EQ(PayloadCrc(reinterpret_cast<const uint8_t*>(text), 9),
            0xCBF43926u);
}

}  // namespace
}  // namespace deltaup
