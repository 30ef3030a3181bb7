/*
 * Rebuilds an executable around a new resource tree. ReplacePeResources parses the image, decides
 * whether the old resource section can be rebuilt where it is or a new one must be appended, and
 * fixes the section's address and file offset. It then builds the tree for that address, joins the
 * kept bytes, the tree and the trailing bytes, and patches the headers in the copy, with the
 * checksum last. MergePeResources is a separate step that callers use beforehand to work out the
 * full list to pass in.
 */
#include "tools/pe_resource_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace deltaup {

namespace {

constexpr uint32_t kResourceSectionCharacteristics = 0x40000040;  // initialized data, read
// Exactly eight characters, which fill the header's name field, so there is no terminator; copy it
// by length and not as a string.
const char kOldSectionName[8] = {'.', 'o', 'l', 'd', 'r', 's', 'r', 'c'};
const char kSectionName[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};

// The index of the section the resource directory points into, or -1.
int ResourceSection(const PeImage& image) {
  const PeDataDirectory directory = image.directory(kPeResourceDirectory);
  if (directory.rva == 0) return -1;
  for (size_t i = 0; i < image.sections.size(); ++i) {
    const PeSection& section = image.sections[i];
    // The start is compared first, so the unsigned subtraction cannot wrap. The larger of the two
    // sizes counts because either may exceed the other: file data is padded, and memory may extend
    // past it.
    if (directory.rva >= section.virtual_address &&
        directory.rva - section.virtual_address < std::max(section.virtual_size, section.raw_size))
      return static_cast<int>(i);
  }
  return -1;
}

// The end is not aligned; callers round it up to the section alignment themselves.
uint32_t VirtualEnd(const PeSection& section) {
  return section.virtual_address + std::max(section.virtual_size, section.raw_size);
}

// Where the last section's data ends in the file; what follows (the symbol
// table of an unstripped image) is carried after the new section.
size_t SectionDataEnd(const PeImage& image) {
  // Starting from the headers gives a sensible end even when no section has data in the file. The
  // sum is made in 64 bits, since offset plus size may pass 32.
  size_t end = image.size_of_headers;
  for (const PeSection& section : image.sections)
    if (section.raw_size != 0)
      end = std::max<size_t>(end, uint64_t{section.raw_offset} + section.raw_size);
  return end;
}

// The section may be rebuilt where it is: it is the last in the image and
// its data the last in the file.
bool IsLastSection(const PeImage& image, size_t index) {
  const PeSection& section = image.sections[index];
  for (const PeSection& other : image.sections)
    if (other.virtual_address > section.virtual_address) return false;
  // A section without file data has nothing in the way of a rebuild, whatever its raw offset says.
  return section.raw_size == 0 ||
         uint64_t{section.raw_offset} + section.raw_size == SectionDataEnd(image);
}

void WriteSectionHeader(uint8_t* header, const PeSection& section) {
  // Clears the relocation and line number fields too, which are not written below. A section
  // rebuilt in place therefore keeps nothing of its old header, and is named ".rsrc" whatever it
  // was called.
  std::memset(header, 0, kPeSectionHeaderSize);
  std::memcpy(header, kSectionName, 8);
  WriteLe32(header + 8, section.virtual_size);
  WriteLe32(header + 12, section.virtual_address);
  WriteLe32(header + 16, section.raw_size);
  WriteLe32(header + 20, section.raw_offset);
  WriteLe32(header + 36, section.characteristics);
}

}  // namespace

std::vector<PeResource> MergePeResources(std::vector<PeResource> existing,
                                         std::vector<PeResource> changes) {
  // Looks at type and name but not language, so one change drops the old resource in all its
  // languages. It reads changes by reference and must run before the loop below moves them out.
  auto replaced = [&changes](const PeResource& old) {
    return std::any_of(changes.begin(), changes.end(), [&old](const PeResource& change) {
      return change.type == old.type && change.name == old.name;
    });
  };
  existing.erase(std::remove_if(existing.begin(), existing.end(), replaced), existing.end());
  // Changes are appended as given, after the survivors and without a check for duplicates among
  // themselves, so one pair may arrive in several languages.
  for (PeResource& change : changes) existing.push_back(std::move(change));
  return existing;
}

// The resources are the complete new set: old ones missing from the list are dropped from the
// directory. On an error the result's bytes stay empty.
PeWriteResult ReplacePeResources(ByteSpan executable, const std::vector<PeResource>& resources) {
  PeWriteResult result;
  PeImage image;
  result.error = ParsePeImage(executable, &image);
  if (!result.error.empty()) return result;
  if (image.directory(kPeCertificateDirectory).size != 0) {
    result.error =
        "is signed (it has a certificate table); give the unsigned executable and sign the "
        "result";
    return result;
  }
  if (image.sections.empty()) {
    result.error = "has no sections";
    return result;
  }
  const int old_index = ResourceSection(image);
  const bool in_place = old_index >= 0 && IsLastSection(image, old_index);
  // Limited to the file's size, so that the range of trailing bytes copied later cannot run
  // backwards when a header claims more data than there is.
  const size_t data_end = std::min(SectionDataEnd(image), executable.size);

  PeSection section;
  size_t header_index = 0;
  size_t kept_size = data_end;  // file bytes kept before the new section's data
  uint32_t initialized_data_removed = 0;
  if (in_place) {
    const PeSection& old = image.sections[old_index];
    header_index = old_index;
    section.virtual_address = old.virtual_address;
    // Cuts the old tree off the kept bytes. With no file data its raw offset means nothing, so
    // everything up to data_end is kept instead.
    if (old.raw_size != 0) kept_size = old.raw_offset;
    initialized_data_removed = old.raw_size;
  } else {
    header_index = image.sections.size();
    // The header table must grow by one entry without running into the first section's data,
    // because the sections' file offsets are not moved.
    const size_t table_end = image.section_table_offset + (header_index + 1) * kPeSectionHeaderSize;
    size_t first_data = image.size_of_headers;
    for (const PeSection& other : image.sections)
      if (other.raw_size != 0) first_data = std::min<size_t>(first_data, other.raw_offset);
    if (table_end > first_data) {
      result.error = "has no room in its headers for another section";
      return result;
    }
    uint32_t end = 0;
    for (const PeSection& other : image.sections) end = std::max(end, VirtualEnd(other));
    // The new section goes above all the others in memory, as sections must be in ascending
    // address order.
    section.virtual_address = AlignTo(end, image.section_alignment);
  }
  // Offsets and sizes of an image are 32-bit: a bound on the tree's size
  // (each resource's bytes padded, its directory entries, leaf and names)
  // must fit after both the section's file offset and its address.
  uint64_t bound = kept_size + image.file_alignment;
  // Each resource is counted generously. With 16-byte alignment, 1000 bytes under type "PATCH" and
  // name "A_0000" add 1000 + 16 + 128 + 2 * 11 = 1166. The sum is 64-bit, so it can pass the limit
  // and be seen to.
  for (const PeResource& resource : resources)
    bound += resource.bytes.size() + kPeResourceDataAlignment + 128 +
             2 * (resource.type.text.size() + resource.name.text.size());
  if (bound + image.section_alignment > UINT32_MAX ||
      uint64_t{section.virtual_address} + (bound - kept_size) + image.section_alignment >
          UINT32_MAX) {
    result.error = "would be larger than a Windows executable can be (4 GiB) with these resources";
    return result;
  }
  section.raw_offset = AlignTo(static_cast<uint32_t>(kept_size), image.file_alignment);
  // The leaves hold image addresses, so the section's address must be final before the tree is
  // built; a tree built for one address cannot be moved to another.
  const std::vector<uint8_t> tree = BuildResourceSection(resources, section.virtual_address);
  section.virtual_size = static_cast<uint32_t>(tree.size());
  // The virtual size stays exact while the file size is padded: with an alignment of 512, a tree
  // of 700 bytes takes 1024 in the file.
  section.raw_size = AlignTo(section.virtual_size, image.file_alignment);
  section.characteristics = kResourceSectionCharacteristics;

  std::vector<uint8_t>& out = result.bytes;
  out.assign(executable.data, executable.data + kept_size);
  out.resize(section.raw_offset, 0);
  out.insert(out.end(), tree.begin(), tree.end());
  out.resize(uint64_t{section.raw_offset} + section.raw_size, 0);
  // Remembers where the trailing bytes land, for the symbol table's offset below.
  const size_t trailing_at = out.size();
  out.insert(out.end(), executable.data + data_end, executable.data + executable.size);
  // Checksum programs disagree on a last odd byte, and a signature is
  // appended on an 8-byte boundary anyway.
  out.resize(AlignTo(static_cast<uint32_t>(out.size()), 8), 0);

  // Taken only after the last resize, which may move the buffer. The offsets parsed from the input
  // still hold, as the headers keep their place.
  uint8_t* headers = out.data();
  if (!in_place) {
    WriteLe16(headers + image.section_count_offset(), static_cast<uint16_t>(header_index + 1));
    if (old_index >= 0)
      std::memcpy(headers + image.section_table_offset + old_index * kPeSectionHeaderSize,
                  kOldSectionName, 8);
  }
  const size_t symbol_table = image.pe_offset + 12;
  const uint32_t symbols = ReadLe32(headers + symbol_table);
  // The table moves as far as the trailing bytes do: with data_end 0x400 and trailing_at 0x800, an
  // offset of 0x400 becomes 0x800. Zero, meaning no table, lies below data_end and stays.
  if (symbols >= data_end)
    WriteLe32(headers + symbol_table, static_cast<uint32_t>(symbols - data_end + trailing_at));
  WriteSectionHeader(headers + image.section_table_offset + header_index * kPeSectionHeaderSize,
                     section);
  uint32_t image_end = section.virtual_address + section.virtual_size;
  // A section rebuilt in place is left out with its old size, or an image whose tree shrank would
  // keep its former length.
  for (size_t i = 0; i < image.sections.size(); ++i)
    if (!in_place || i != header_index) image_end = std::max(image_end, VirtualEnd(image.sections[i]));
  WriteLe32(headers + image.size_of_image_offset(), AlignTo(image_end, image.section_alignment));
  const uint32_t initialized = ReadLe32(headers + image.initialized_data_offset());
  // When a section is appended, nothing is taken off: the renamed one is still in the file and
  // still counts.
  WriteLe32(headers + image.initialized_data_offset(),
            initialized - initialized_data_removed + section.raw_size);
  WriteLe32(headers + image.directory_offset(kPeResourceDirectory), section.virtual_address);
  WriteLe32(headers + image.directory_offset(kPeResourceDirectory) + 4, section.virtual_size);
  // The checksum covers the header edits above, so no byte may change after it is stored.
  WriteLe32(headers + image.checksum_offset(), 0);
  WriteLe32(headers + image.checksum_offset(),
            PeChecksum(out.data(), out.size(), image.checksum_offset()));
  return result;
}

}  // namespace deltaup
