// The resource tree of a PE executable (type, name, language, data) read
// from an image and laid out as the bytes of a resource section.
#ifndef DELTAUP_TOOLS_PE_RESOURCE_TREE_H_
#define DELTAUP_TOOLS_PE_RESOURCE_TREE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/pe_image.h"

namespace deltaup {

// A type or a name: a string, or a number when the string is empty.
struct PeResourceId {
  uint16_t number = 0;
  std::u16string text;

  static PeResourceId Number(uint16_t number) { return {number, {}}; }
  static PeResourceId Text(std::u16string text) { return {0, std::move(text)}; }
  bool is_text() const { return !text.empty(); }
  // Texts before numbers; texts by UTF-16 code units, numbers ascending:
  // the order the system's lookup searches in.
  bool operator<(const PeResourceId& other) const;
  bool operator==(const PeResourceId& other) const {
    return number == other.number && text == other.text;
  }
  bool operator!=(const PeResourceId& other) const { return !(*this == other); }
};

// Standard resource types.
constexpr uint16_t kPeIconType = 3;
constexpr uint16_t kPeDialogType = 5;
constexpr uint16_t kPeGroupIconType = 14;
constexpr uint16_t kPeLanguageEnglishUs = 1033;

struct PeResource {
  PeResourceId type;
  PeResourceId name;
  uint16_t language = kPeLanguageEnglishUs;
  uint32_t code_page = 0;
  std::vector<uint8_t> bytes;
  size_t file_offset = 0;  // where ReadPeResources found the bytes in the file
};

// Every resource of the image, in tree order; "" or why the tree is broken.
// An image without a resource directory has none.
std::string ReadPeResources(ByteSpan file, const PeImage& image, std::vector<PeResource>* out);

// Offsets and RVAs within a section are aligned to this.
constexpr uint32_t kPeResourceDataAlignment = 16;

// The bytes of a resource section that starts at section_rva, holding the
// resources (sorted here; no (type, name, language) twice).
std::vector<uint8_t> BuildResourceSection(std::vector<PeResource> resources, uint32_t section_rva);

}  // namespace deltaup

#endif  // DELTAUP_TOOLS_PE_RESOURCE_TREE_H_
