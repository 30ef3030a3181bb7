// The headers of a PE32+ executable that the resource writer reads and
// changes: the optional header's sizes, the data directories and the section
// table. Offsets are file offsets; RVAs are relative to the image base.
#ifndef DELTAUP_TOOLS_PE_IMAGE_H_
#define DELTAUP_TOOLS_PE_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/byte_span.h"

namespace deltaup {

constexpr size_t kPeSectionHeaderSize = 40;
constexpr int kPeResourceDirectory = 2;
constexpr int kPeCertificateDirectory = 4;

struct PeSection {
  std::string name;  // up to 8 bytes
  uint32_t virtual_size = 0;
  uint32_t virtual_address = 0;
  uint32_t raw_size = 0;
  uint32_t raw_offset = 0;
  uint32_t characteristics = 0;
};

struct PeDataDirectory {
  uint32_t rva = 0;  // a file offset for the certificate table
  uint32_t size = 0;
};

struct PeImage {
  size_t pe_offset = 0;             // of the "PE\0\0" signature
  size_t optional_header_offset = 0;
  size_t section_table_offset = 0;
  uint32_t file_alignment = 0;
  uint32_t section_alignment = 0;
  uint32_t size_of_headers = 0;
  std::vector<PeDataDirectory> directories;
  std::vector<PeSection> sections;

  size_t checksum_offset() const { return optional_header_offset + 64; }
  size_t size_of_image_offset() const { return optional_header_offset + 56; }
  size_t initialized_data_offset() const { return optional_header_offset + 8; }
  size_t directory_offset(int index) const { return optional_header_offset + 112 + 8 * index; }
  size_t section_count_offset() const { return pe_offset + 6; }
  PeDataDirectory directory(int index) const;
  // The file bytes of size bytes at rva, when they lie inside one section's
  // raw data.
  std::optional<size_t> FileOffset(uint32_t rva, uint32_t size) const;
};

// True when bytes begin with "MZ" and point at a "PE\0\0" signature: a
// Windows executable, whether or not the writer can handle it.
bool LooksLikePeFile(ByteSpan file);

// Reads the headers of a PE32+ image; "" or why the file is not one.
std::string ParsePeImage(ByteSpan file, PeImage* image);

// The checksum the optional header carries for these file bytes (the field
// at checksum_offset counted as zero).
uint32_t PeChecksum(const uint8_t* file, size_t size, size_t checksum_offset);

uint16_t ReadLe16(const uint8_t* p);
uint32_t ReadLe32(const uint8_t* p);
uint32_t ReadBe32(const uint8_t* p);
void WriteLe16(uint8_t* p, uint16_t value);
void WriteLe32(uint8_t* p, uint32_t value);

constexpr uint32_t AlignTo(uint32_t value, uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace deltaup

#endif  // DELTAUP_TOOLS_PE_IMAGE_H_
