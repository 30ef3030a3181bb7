/*
 * Decodes the headers of a 64-bit Windows executable into a PeImage, maps RVAs to file offsets and
 * computes the image checksum. ParsePeImage goes from the PE signature through the COFF and
 * optional headers to the section table, checking that each lies within the file before reading
 * it. The lookups work on what a parse stored, which is copied values and not pointers into the
 * file.
 */
#include "tools/pe_image.h"

namespace deltaup {

namespace {

constexpr uint16_t kPe32PlusMagic = 0x20b;
constexpr size_t kCoffHeaderSize = 20;
constexpr size_t kDirectoriesOffset = 112;  // in a PE32+ optional header

// Subtracts instead of adding offset and size, so huge values from a header cannot wrap around.
// With offset 100, size 30 and total 120, 30 exceeds the 20 bytes left and the answer is false.
bool Fits(size_t offset, size_t size, size_t total) {
  return offset <= total && size <= total - offset;
}

}  // namespace

uint16_t ReadLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t ReadLe32(const uint8_t* p) {
  // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would not
  // fit when shifted by 24.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t ReadBe32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
void WriteLe16(uint8_t* p, uint16_t value) {
  p[0] = uint8_t(value);
  p[1] = uint8_t(value >> 8);
}
void WriteLe32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}

PeDataDirectory PeImage::directory(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= directories.size()) return {};
  return directories[index];
}

// The range must lie within both the raw and the virtual size of one section. For a section at RVA
// 0x1000 with raw offset 0x400, RVA 0x1010 gives 0x410 if both sizes reach that far. The 64-bit
// sum keeps within + size from wrapping.
std::optional<size_t> PeImage::FileOffset(uint32_t rva, uint32_t size) const {
  for (const PeSection& section : sections) {
    if (rva < section.virtual_address) continue;
    const uint64_t within = uint64_t{rva} - section.virtual_address;
    if (within + size <= section.raw_size && within + size <= section.virtual_size)
      return section.raw_offset + within;
  }
  return std::nullopt;
}

bool LooksLikePeFile(ByteSpan file) {
  // The 64-byte minimum covers the four-byte signature offset read at 60.
  if (file.size < 64 || file.data[0] != 'M' || file.data[1] != 'Z') return false;
  const uint32_t pe = ReadLe32(file.data + 60);
  return Fits(pe, 4, file.size) && file.data[pe] == 'P' && file.data[pe + 1] == 'E' &&
         file.data[pe + 2] == 0 && file.data[pe + 3] == 0;
}

// Fields are stored as they are read, so after a non-empty result the image may be partly filled
// and must not be used.
std::string ParsePeImage(ByteSpan file, PeImage* image) {
  if (!LooksLikePeFile(file)) return "not a Windows executable (no PE signature)";
  const uint8_t* bytes = file.data;
  image->pe_offset = ReadLe32(bytes + 60);
  const size_t coff = image->pe_offset + 4;
  if (!Fits(coff, kCoffHeaderSize, file.size)) return "the PE header is cut short";
  const uint16_t section_count = ReadLe16(bytes + coff + 2);
  const uint16_t optional_size = ReadLe16(bytes + coff + 16);
  image->optional_header_offset = coff + kCoffHeaderSize;
  const size_t optional = image->optional_header_offset;
  // At least 112 bytes are required, which keeps the fixed-position reads below, up to offset 108,
  // inside the header.
  if (optional_size < kDirectoriesOffset || !Fits(optional, optional_size, file.size))
    return "the optional header is cut short";
  if (ReadLe16(bytes + optional) != kPe32PlusMagic)
    return "not a 64-bit (PE32+) executable";
  image->section_alignment = ReadLe32(bytes + optional + 32);
  image->file_alignment = ReadLe32(bytes + optional + 36);
  image->size_of_headers = ReadLe32(bytes + optional + 60);
  const uint32_t directory_count = ReadLe32(bytes + optional + 108);
  // Dividing the room avoids overflow from multiplying an unchecked count. An optional header of
  // 240 bytes leaves 128 for directories, so at most 16 entries.
  if (directory_count > (optional_size - kDirectoriesOffset) / 8)
    return "the data directories do not fit in the optional header";
  if (directory_count <= kPeResourceDirectory) return "the image has no resource directory slot";
  // A power of two has a single bit set, so 0x200 & 0x1ff is 0 while 0x300 & 0x2ff is 0x200. Zero
  // would pass that test and is refused separately.
  if (image->file_alignment == 0 || image->section_alignment == 0 ||
      (image->file_alignment & (image->file_alignment - 1)) != 0 ||
      (image->section_alignment & (image->section_alignment - 1)) != 0)
    return "the image's alignments are not powers of two";
  image->directories.clear();
  for (uint32_t i = 0; i < directory_count; ++i) {
    const uint8_t* entry = bytes + optional + kDirectoriesOffset + 8 * i;
    image->directories.push_back({ReadLe32(entry), ReadLe32(entry + 4)});
  }
  image->section_table_offset = optional + optional_size;
  if (!Fits(image->section_table_offset, size_t{section_count} * kPeSectionHeaderSize, file.size))
    return "the section table is cut short";
  image->sections.clear();
  for (uint16_t i = 0; i < section_count; ++i) {
    const uint8_t* header = bytes + image->section_table_offset + i * kPeSectionHeaderSize;
    PeSection section;
    // A name that fills all 8 bytes has no terminator, so the scan stops at 8.
    size_t name_length = 0;
    while (name_length < 8 && header[name_length] != 0) ++name_length;
    section.name.assign(reinterpret_cast<const char*>(header), name_length);
    section.virtual_size = ReadLe32(header + 8);
    section.virtual_address = ReadLe32(header + 12);
    section.raw_size = ReadLe32(header + 16);
    section.raw_offset = ReadLe32(header + 20);
    section.characteristics = ReadLe32(header + 36);
    // A section without raw data takes no bytes from the file, so its raw offset is not checked.
    if (section.raw_size != 0 && !Fits(section.raw_offset, section.raw_size, file.size))
      return "section " + section.name + " lies beyond the end of the file";
    image->sections.push_back(section);
  }
  return "";
}

// Adds the file up as little-endian 16-bit words, an odd last byte counting as the low half of a
// word. The checksum field is skipped by whole words, so checksum_offset must be even.
uint32_t PeChecksum(const uint8_t* file, size_t size, size_t checksum_offset) {
  uint64_t sum = 0;
  for (size_t i = 0; i < size; i += 2) {
    uint32_t word = file[i];
    if (i + 1 < size) word |= uint32_t(file[i + 1]) << 8;
    if (i >= checksum_offset && i < checksum_offset + 4) word = 0;
    sum += word;
    // Adds the carry back into the low 16 bits: 3 + 0xffff is 0x10002, which becomes 2 + 1 = 3.
    sum = (sum & 0xffff) + (sum >> 16);
  }
  sum = (sum & 0xffff) + (sum >> 16);
  // The length is added after the folding, so the result may exceed 16 bits.
  return static_cast<uint32_t>(sum + size);
}

}  // namespace deltaup
