/*
 * Builds a minimal x64 image in memory for the tests. MakeTestPe first chooses the sections, then
 * fills one 512-byte block of headers, and then appends each section's data while writing its
 * header. Totals known only at the end are filled in afterwards, followed by the optional trailing
 * bytes and certificate table, which belong to no section.
 */
#include "tools/pe_testutil.h"

#include <cstring>

namespace deltaup {

namespace {

constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kSectionAlignment = 0x1000;
constexpr size_t kPeOffset = 64;
constexpr size_t kOptionalOffset = kPeOffset + 24;
constexpr size_t kOptionalSize = 112 + 16 * 8;
// At 64 + 24 + 240 = 328. With 40-byte headers, the block of 512 has room for four, so the writer
// can still add one to the three sections made here at most.
constexpr size_t kSectionTable = kOptionalOffset + kOptionalSize;

struct Section {
  const char* name;
  std::vector<uint8_t> bytes;
  uint32_t characteristics;
};

}  // namespace

std::vector<uint8_t> MakeTestPe(const TestPeShape& shape) {
  std::vector<Section> sections = {{".text", {0xc3}, 0x60000020}};
  const int resource_index = shape.with_resources ? 1 : -1;
  // The tree is built for address 0x2000, which must match the address the loop below gives to
  // index 1.
  if (shape.with_resources)
    sections.push_back({".rsrc",
                        BuildResourceSection(shape.resources, 2 * kSectionAlignment),
                        0x40000040});
  if (shape.section_after_resources) sections.push_back({".reloc", {0, 0, 0, 0}, 0x42000040});

  std::vector<uint8_t> out(kFileAlignment, 0);
  // Points into out and goes stale once sections are appended, so the code after that asks for
  // out.data() again.
  uint8_t* h = out.data();
  h[0] = 'M';
  h[1] = 'Z';
  WriteLe32(h + 60, kPeOffset);
  std::memcpy(h + kPeOffset, "PE\0\0", 4);
  WriteLe16(h + kPeOffset + 4, 0x8664);
  WriteLe16(h + kPeOffset + 6, static_cast<uint16_t>(sections.size()));
  WriteLe16(h + kPeOffset + 20, kOptionalSize);
  WriteLe16(h + kPeOffset + 22, 0x22);  // executable, large addresses
  uint8_t* o = h + kOptionalOffset;
  WriteLe16(o, 0x20b);
  WriteLe32(o + 16, kSectionAlignment);  // entry point
  WriteLe32(o + 20, kSectionAlignment);  // base of code
  WriteLe32(o + 28, 0x1);                // image base 0x140000000, high word
  WriteLe32(o + 24, 0x40000000);
  WriteLe32(o + 32, kSectionAlignment);
  WriteLe32(o + 36, kFileAlignment);
  WriteLe16(o + 40, 6);  // operating system and subsystem versions
  WriteLe16(o + 48, 6);
  WriteLe32(o + 60, kFileAlignment);  // size of headers
  WriteLe16(o + 68, 3);               // console
  WriteLe32(o + 72, 0x100000);
  WriteLe32(o + 80, 0x1000);
  WriteLe32(o + 88, 0x100000);
  WriteLe32(o + 96, 0x1000);
  WriteLe32(o + 108, 16);
  uint32_t initialized = 0;
  for (size_t i = 0; i < sections.size(); ++i) {
    const Section& section = sections[i];
    // Sections are placed one alignment step apart whatever their size, so each must fit in 0x1000
    // bytes or it would overlap the next in memory.
    const uint32_t rva = static_cast<uint32_t>((i + 1) * kSectionAlignment);
    const uint32_t raw_size = AlignTo(static_cast<uint32_t>(section.bytes.size()), kFileAlignment);
    uint8_t* header = out.data() + kSectionTable + i * kPeSectionHeaderSize;
    // Fills the rest of the eight bytes with zeros; a name of eight characters would go without a
    // terminator, as the format allows.
    std::strncpy(reinterpret_cast<char*>(header), section.name, 8);
    WriteLe32(header + 8, static_cast<uint32_t>(section.bytes.size()));
    WriteLe32(header + 12, rva);
    WriteLe32(header + 16, raw_size);
    // The data's offset is the current length, so this must come before the insert. The length is
    // a multiple of 512 here, because each round ends by padding it.
    WriteLe32(header + 20, static_cast<uint32_t>(out.size()));
    WriteLe32(header + 36, section.characteristics);
    if (i != 0) initialized += raw_size;
    if (static_cast<int>(i) == resource_index) {
      WriteLe32(out.data() + kOptionalOffset + 112 + 8 * kPeResourceDirectory, rva);
      WriteLe32(out.data() + kOptionalOffset + 112 + 8 * kPeResourceDirectory + 4,
                static_cast<uint32_t>(section.bytes.size()));
    }
    out.insert(out.end(), section.bytes.begin(), section.bytes.end());
    out.resize(AlignTo(static_cast<uint32_t>(out.size()), kFileAlignment), 0);
  }
  WriteLe32(out.data() + kOptionalOffset + 4, kFileAlignment);  // size of code
  WriteLe32(out.data() + kOptionalOffset + 8, initialized);
  // One step for the headers and one for each section: two sections give 0x3000.
  WriteLe32(out.data() + kOptionalOffset + 56,
            static_cast<uint32_t>((sections.size() + 1) * kSectionAlignment));
  if (shape.trailing_bytes != 0)
    WriteLe32(out.data() + kPeOffset + 12, static_cast<uint32_t>(out.size()));  // symbol table
  // The low byte of i * 7 + 1 repeats only after 256 steps, so a block copied from a slightly
  // wrong place would not compare equal.
  for (size_t i = 0; i < shape.trailing_bytes; ++i) out.push_back(static_cast<uint8_t>(i * 7 + 1));
  if (shape.is_signed) {
    // Unlike other directory entries, this one holds a file offset and not an image address. The
    // table comes last in the file.
    WriteLe32(out.data() + kOptionalOffset + 112 + 8 * kPeCertificateDirectory,
              static_cast<uint32_t>(out.size()));
    WriteLe32(out.data() + kOptionalOffset + 112 + 8 * kPeCertificateDirectory + 4, 8);
    out.resize(out.size() + 8, 0);
  }
  return out;
}

}  // namespace deltaup
