/*
 * Reads the three-level resource tree of a PE image into a flat list and lays such a list out
 * again as section bytes. Reading goes through TreeReader, where ReadDirectory calls itself once
 * per level, filling in type, name and language, until ReadData adds the finished resource to the
 * output. Writing sorts the list into nested maps, computes the size of every region and then
 * fills them in one walk. Both directions measure directory, name and data entry offsets from the
 * start of the tree, while the data itself is located by its RVA.
 */
#include "tools/pe_resource_tree.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace deltaup {

namespace {

// The same bit in two different fields of an entry: in the second it marks the target as a
// directory, in the first it marks the id as the offset of a string.
constexpr uint32_t kSubdirectoryBit = 0x80000000u;
constexpr uint32_t kNamedBit = 0x80000000u;
constexpr size_t kDirectoryHeaderSize = 16;
constexpr size_t kDirectoryEntrySize = 8;
constexpr size_t kDataEntrySize = 16;
constexpr int kTreeDepth = 3;  // type, name, language
// Bounds a damaged tree whose entries point back at their own directories.
constexpr size_t kMostResources = 1 << 20;

// Holds the bounds all reads are checked against. Offsets in the tree come from the file, so each
// is compared with tree_size before anything is read there.
struct TreeReader {
  const uint8_t* tree;  // the section bytes from the resource directory on
  size_t tree_size;
  ByteSpan file;
  const PeImage& image;
  std::vector<PeResource>* out;

  // Without the top bit the low 16 bits are the number itself. With it, the rest is the offset of
  // a 16-bit length, counted in UTF-16 units, and the units follow.
  std::string ReadId(uint32_t field, PeResourceId* id) const {
    if ((field & kNamedBit) == 0) {
      *id = PeResourceId::Number(static_cast<uint16_t>(field));
      return "";
    }
    const uint32_t offset = field & ~kNamedBit;
    // The first comparison must come first: it keeps the unsigned subtraction from wrapping to a
    // huge value.
    if (offset > tree_size || tree_size - offset < 2) return "a name lies outside the tree";
    const uint16_t length = ReadLe16(tree + offset);
    // Dividing the space left avoids overflow. In a tree of 100 bytes with a name at 90, 8 bytes
    // follow the length, so up to 4 units fit.
    if ((tree_size - offset - 2) / 2 < length) return "a name runs past the tree";
    std::u16string text;
    for (uint16_t i = 0; i < length; ++i) text.push_back(ReadLe16(tree + offset + 2 + 2 * i));
    // An empty text would make the id count as the number 0, since is_text goes by the text alone.
    if (text.empty()) return "a name is empty";
    *id = PeResourceId::Text(std::move(text));
    return "";
  }

  std::string ReadData(uint32_t offset, PeResource resource) {
    if (offset > tree_size || tree_size - offset < kDataEntrySize)
      return "a data entry lies outside the tree";
    const uint32_t rva = ReadLe32(tree + offset);
    const uint32_t size = ReadLe32(tree + offset + 4);
    resource.code_page = ReadLe32(tree + offset + 8);
    // The data is given by its RVA, not by an offset in the tree, so the image's section table has
    // to translate it into a place in the file.
    std::optional<size_t> at = image.FileOffset(rva, size);
    if (!at) return "a resource's data lies outside the image's sections";
    resource.bytes.assign(file.data + *at, file.data + *at + size);
    resource.file_offset = *at;
    if (out->size() >= kMostResources) return "the tree holds too many resources";
    out->push_back(std::move(resource));
    return "";
  }

  // partial carries the ids found on the levels above. Each entry works on its own copy, so
  // nothing of one entry leaks into the next.
  std::string ReadDirectory(uint32_t offset, int level, PeResource partial) {
    if (offset > tree_size || tree_size - offset < kDirectoryHeaderSize)
      return "a directory lies outside the tree";
    // Named and numbered entries are counted separately but stand in one run. Adding as size_t
    // keeps two large 16-bit counts from being cut off.
    const size_t count = size_t{ReadLe16(tree + offset + 12)} + ReadLe16(tree + offset + 14);
    if ((tree_size - offset - kDirectoryHeaderSize) / kDirectoryEntrySize < count)
      return "a directory's entries run past the tree";
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* entry = tree + offset + kDirectoryHeaderSize + i * kDirectoryEntrySize;
      const uint32_t id_field = ReadLe32(entry);
      const uint32_t target = ReadLe32(entry + 4);
      PeResource resource = partial;
      PeResourceId id;
      // The third level holds languages, which are taken as plain numbers and never as names.
      if (level == 2) {
        resource.language = static_cast<uint16_t>(id_field);
      } else {
        std::string fault = ReadId(id_field, &id);
        if (!fault.empty()) return fault;
        (level == 0 ? resource.type : resource.name) = id;
      }
      const bool subdirectory = (target & kSubdirectoryBit) != 0;
      // Levels 0 and 1 must lead to a directory and level 2 to data. This also limits the
      // recursion to three calls deep, even when an entry points back at its own directory.
      if (subdirectory != (level + 1 < kTreeDepth))
        return "the tree is not three levels deep";
      std::string fault = subdirectory
                              ? ReadDirectory(target & ~kSubdirectoryBit, level + 1, resource)
                              : ReadData(target, std::move(resource));
      if (!fault.empty()) return fault;
    }
    return "";
  }
};

void Put16(std::vector<uint8_t>& out, size_t at, uint16_t value) { WriteLe16(out.data() + at, value); }
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t value) { WriteLe32(out.data() + at, value); }

using Languages = std::map<uint16_t, const PeResource*>;
using Names = std::map<PeResourceId, Languages>;
using Types = std::map<PeResourceId, Names>;

size_t DirectorySize(size_t entries) { return kDirectoryHeaderSize + entries * kDirectoryEntrySize; }

// Counts the entries with a string id, which the directory header states apart from the numbered
// ones.
template <typename Map>
size_t NamedCount(const Map& entries) {
  size_t named = 0;
  for (const auto& entry : entries)
    if (entry.first.is_text()) ++named;
  return named;
}

// Writes a directory header (its named entries come first, as the maps
// order them) and returns where its first entry goes.
size_t PutDirectoryHeader(std::vector<uint8_t>& out, size_t at, size_t named, size_t count) {
  // The header's first 12 bytes are left at the 0 that out was filled with.
  Put16(out, at + 12, static_cast<uint16_t>(named));
  Put16(out, at + 14, static_cast<uint16_t>(count - named));
  return at + kDirectoryHeaderSize;
}

}  // namespace

// The maps below depend on this order: texts come first, so the named entries of a directory form
// one run at its front, as the two counts in its header demand.
bool PeResourceId::operator<(const PeResourceId& other) const {
  if (is_text() != other.is_text()) return is_text();
  if (is_text()) return text < other.text;
  return number < other.number;
}

std::string ReadPeResources(ByteSpan file, const PeImage& image, std::vector<PeResource>* out) {
  out->clear();
  const PeDataDirectory directory = image.directory(kPeResourceDirectory);
  // Having no resources is no fault: out is empty and so is the result.
  if (directory.rva == 0 || directory.size == 0) return "";
  // The tree's offsets may reach anywhere in its section, past the size the
  // directory gives.
  for (const PeSection& section : image.sections) {
    // Only bytes that are both in the file and in the mapped section count, hence the smaller of
    // the two sizes. The test before the subtraction keeps it from wrapping.
    if (directory.rva < section.virtual_address ||
        directory.rva - section.virtual_address >= std::min(section.raw_size, section.virtual_size))
      continue;
    const uint32_t within = directory.rva - section.virtual_address;
    TreeReader reader{file.data + section.raw_offset + within,
                      std::min(section.raw_size, section.virtual_size) - within, file, image, out};
    return reader.ReadDirectory(0, 0, PeResource{});
  }
  return "the resource directory lies outside the image's sections";
}

// Works in two passes that must agree: the first adds up the size of each region, the second moves
// one cursor through each. A change to what is written needs the same change in the sums.
std::vector<uint8_t> BuildResourceSection(std::vector<PeResource> resources, uint32_t section_rva) {
  Types types;
  // The maps point into the by-value parameter, so resources must not be changed from here on.
  for (const PeResource& resource : resources)
    types[resource.type][resource.name][resource.language] = &resource;

  // Directories first (root, then each type's, then each name's), then the
  // data entries, the strings and the data.
  size_t directories = DirectorySize(types.size());
  size_t leaves = 0;
  size_t strings = 0;
  // A string takes a 2-byte length and 2 bytes per unit: "ICON" needs 10 bytes.
  auto string_size = [](const PeResourceId& id) { return id.is_text() ? 2 + 2 * id.text.size() : 0; };
  for (const auto& [type, names] : types) {
    directories += DirectorySize(names.size());
    strings += string_size(type);
    for (const auto& [name, languages] : names) {
      directories += DirectorySize(languages.size());
      strings += string_size(name);
      leaves += languages.size();
    }
  }
  // For one resource PATCH/A_0000 of one byte, three directories of 24 bytes end at 72, the data
  // entry at 88, and strings of 12 and 14 bytes at 114. The data then starts at 128 and the
  // section is 144 bytes long.
  const size_t entries_at = directories;
  const size_t strings_at = entries_at + leaves * kDataEntrySize;
  size_t data_at = AlignTo(static_cast<uint32_t>(strings_at + strings), kPeResourceDataAlignment);
  size_t total = data_at;
  // This follows the order of the list and the second pass that of the tree. The sum is the same,
  // because each size is rounded up by itself from an aligned start.
  for (const PeResource& resource : resources)
    total = AlignTo(static_cast<uint32_t>(total + resource.bytes.size()), kPeResourceDataAlignment);
  std::vector<uint8_t> out(total, 0);

  size_t next_directory = DirectorySize(types.size());
  size_t next_leaf = entries_at;
  size_t next_string = strings_at;
  // Writes the id field of an entry and, for a text, the string behind it. A name used under two
  // types is written twice, as it was counted.
  auto put_id = [&](size_t entry, const PeResourceId& id) {
    if (!id.is_text()) {
      Put32(out, entry, id.number);
      return;
    }
    Put32(out, entry, kNamedBit | static_cast<uint32_t>(next_string));
    Put16(out, next_string, static_cast<uint16_t>(id.text.size()));
    for (size_t i = 0; i < id.text.size(); ++i) Put16(out, next_string + 2 + 2 * i, id.text[i]);
    next_string += 2 + 2 * id.text.size();
  };

  size_t type_entry = PutDirectoryHeader(out, 0, NamedCount(types), types.size());
  for (const auto& [type, names] : types) {
    put_id(type_entry, type);
    // Taken before the cursor moves on. The language directories of this type's names come right
    // after its name directory, ahead of the next type's.
    const size_t names_at = next_directory;
    Put32(out, type_entry + 4, kSubdirectoryBit | static_cast<uint32_t>(names_at));
    type_entry += kDirectoryEntrySize;
    next_directory += DirectorySize(names.size());
    size_t name_entry = PutDirectoryHeader(out, names_at, NamedCount(names), names.size());
    for (const auto& [name, languages] : names) {
      put_id(name_entry, name);
      const size_t languages_at = next_directory;
      Put32(out, name_entry + 4, kSubdirectoryBit | static_cast<uint32_t>(languages_at));
      name_entry += kDirectoryEntrySize;
      next_directory += DirectorySize(languages.size());
      // Languages are numbers, so the named count is 0; the map has them in ascending order.
      size_t language_entry = PutDirectoryHeader(out, languages_at, 0, languages.size());
      for (const auto& [language, resource] : languages) {
        Put32(out, language_entry, language);
        Put32(out, language_entry + 4, static_cast<uint32_t>(next_leaf));
        language_entry += kDirectoryEntrySize;
        // An RVA, unlike the offsets above: with the section at 0x5000 and data at 128, the entry
        // holds 0x5080. This relies on the tree starting at the very start of the section.
        Put32(out, next_leaf, section_rva + static_cast<uint32_t>(data_at));
        Put32(out, next_leaf + 4, static_cast<uint32_t>(resource->bytes.size()));
        Put32(out, next_leaf + 8, resource->code_page);
        next_leaf += kDataEntrySize;
        std::copy(resource->bytes.begin(), resource->bytes.end(), out.begin() + data_at);
        data_at = AlignTo(static_cast<uint32_t>(data_at + resource->bytes.size()),
                          kPeResourceDataAlignment);
      }
    }
  }
  return out;
}

}  // namespace deltaup
