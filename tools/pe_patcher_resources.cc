/*
 * Turns a list of payload resources into entries of a PE resource tree and writes the resulting
 * executable. WritePeExecutableWithResources parses the executable, reads the resources it has,
 * lets AddPatcherResources merge in the new ones and passes the whole list to ReplacePeResources,
 * stopping at the first step that returns a non-empty fault. The icon takes a path of its own: its
 * PNG becomes a numbered image plus a group that holds that number. IconGroupImages reads such
 * groups back, which is how the images of a replaced group are found.
 */
#include "tools/pe_patcher_resources.h"

#include <algorithm>
#include <ostream>
#include <set>

#include "shell/resource_store.h"
#include "tools/pe_resource_writer.h"

namespace deltaup {

namespace {

constexpr size_t kGroupHeaderSize = 6;
constexpr size_t kGroupEntrySize = 14;

// The result is a phrase that AddPatcherResources puts after "type/name: "; an empty result means
// the text can be used.
std::string CheckText(const std::string& text) {
  if (text.empty()) return "is empty";
  if (text[0] == '#') return "begins with '#', which the system reads as a number";
  for (unsigned char c : text) {
    if (c == 0 || c >= 0x80) return "holds a byte outside 7-bit text";
    if (c >= 'a' && c <= 'z') return "holds lower-case letters, which the system's lookup never finds";
  }
  return "";
}

// Widens char by char, which is right only for 7-bit text: where char is signed, the byte 0xC4
// would become the unit 0xFFC4. Text from a caller has to pass CheckText first.
PeResourceId Wide(const std::string& text) {
  return PeResourceId::Text(std::u16string(text.begin(), text.end()));
}

// The width or height byte of a group entry: 256 is written as 0.
uint8_t IconDimension(uint32_t pixels) { return pixels >= 256 ? 0 : static_cast<uint8_t>(pixels); }

// Builds 20 bytes, a 6-byte header and one 14-byte entry. Bytes not set here stay 0 from the fill.
std::vector<uint8_t> IconGroup(const std::vector<uint8_t>& png, uint16_t image_number) {
  std::vector<uint8_t> group(kGroupHeaderSize + kGroupEntrySize, 0);
  WriteLe16(group.data() + 2, 1);  // an icon, not a cursor
  WriteLe16(group.data() + 4, 1);
  uint8_t* entry = group.data() + kGroupHeaderSize;
  // A PNG's IHDR chunk follows the 8-byte signature and 8 bytes of chunk header.
  const bool has_header = png.size() >= 24;
  entry[0] = has_header ? IconDimension(ReadBe32(png.data() + 16)) : 0;
  entry[1] = has_header ? IconDimension(ReadBe32(png.data() + 20)) : 0;
  WriteLe16(entry + 4, 1);   // planes
  WriteLe16(entry + 6, 32);  // bits per pixel
  WriteLe32(entry + 8, static_cast<uint32_t>(png.size()));
  // This number is the only link from the group to its image, so it must equal the name the image
  // resource is stored under.
  WriteLe16(entry + 12, image_number);
  return group;
}

}  // namespace

std::vector<uint16_t> IconGroupImages(const std::vector<uint8_t>& group) {
  std::vector<uint16_t> numbers;
  if (group.size() < kGroupHeaderSize) return numbers;
  const size_t count = ReadLe16(group.data() + 4);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = kGroupHeaderSize + i * kGroupEntrySize;
    // The count comes from the file and may claim more than is there. With a count of 3 in 34
    // bytes, the entries at 6 and 20 fit, the one at 34 would end at 48, and two numbers are
    // returned.
    if (at + kGroupEntrySize > group.size()) break;
    numbers.push_back(ReadLe16(group.data() + at + 12));
  }
  return numbers;
}

bool HasPatchResources(const std::vector<PeResource>& existing) {
  const PeResourceId patch = Wide(std::string(kPatchType));
  return std::any_of(existing.begin(), existing.end(),
                     [&patch](const PeResource& resource) { return resource.type == patch; });
}

std::string AddPatcherResources(const std::vector<PeResource>& existing,
                                const std::vector<PayloadResource>& resources,
                                std::vector<PeResource>* out) {
  // Gathered apart from out, so that a fault found at a later resource returns with out untouched.
  std::vector<PeResource> changes;
  const PayloadResource* icon = nullptr;
  std::set<std::pair<std::string, std::string>> seen;
  for (const PayloadResource& resource : resources) {
    for (const std::string* text : {&resource.type, &resource.name}) {
      std::string fault = CheckText(*text);
      if (!fault.empty()) return "resource " + resource.type + "/" + resource.name + ": " + fault;
    }
    // Runs before the icon is singled out, so a second ICON/ICON is refused as well.
    if (!seen.insert({resource.type, resource.name}).second)
      return "resource " + resource.type + "/" + resource.name + " is given twice";
    if (resource.type == kIconType && resource.name == kIconName) {
      icon = &resource;
      continue;
    }
    changes.push_back({Wide(resource.type), Wide(resource.name), kPeLanguageEnglishUs, 0,
                       resource.bytes});
  }
  std::vector<PeResource> kept = existing;
  if (icon != nullptr) {
    const PeResourceId group_name = Wide(std::string(kIconName));
    std::set<uint16_t> dropped;
    for (const PeResource& resource : kept)
      if (resource.type == PeResourceId::Number(kPeGroupIconType) && resource.name == group_name)
        for (uint16_t number : IconGroupImages(resource.bytes)) dropped.insert(number);
    // Only numbered images go; the old group stays in kept, and the new one pushed below has the
    // same type and name for the merge to replace it by.
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                              [&](const PeResource& resource) {
                                return resource.type == PeResourceId::Number(kPeIconType) &&
                                       !resource.name.is_text() &&
                                       dropped.count(resource.name.number) != 0;
                              }),
               kept.end());
    // Collected after the erase, so the dropped numbers are free again. With images 50 and 51 and
    // an old group naming 50, used is {51} and the new image gets 50.
    std::set<uint16_t> used;
    for (const PeResource& resource : kept)
      if (resource.type == PeResourceId::Number(kPeIconType) && !resource.name.is_text())
        used.insert(resource.name.number);
    uint16_t number = kFirstIconNumber;
    while (used.count(number) != 0) ++number;
    changes.push_back({PeResourceId::Number(kPeIconType), PeResourceId::Number(number),
                       kPeLanguageEnglishUs, 0, icon->bytes});
    changes.push_back({PeResourceId::Number(kPeGroupIconType), group_name, kPeLanguageEnglishUs, 0,
                       IconGroup(icon->bytes, number)});
  }
  *out = MergePeResources(std::move(kept), std::move(changes));
  return "";
}

std::string WritePeExecutableWithResources(std::ostream& out, ByteSpan executable,
                                           const std::vector<PayloadResource>& resources) {
  PeImage image;
  std::string fault = ParsePeImage(executable, &image);
  std::vector<PeResource> existing;
  if (fault.empty()) fault = ReadPeResources(executable, image, &existing);
  if (!fault.empty()) return "the patcher executable " + fault;
  std::vector<PeResource> all;
  fault = AddPatcherResources(existing, resources, &all);
  if (!fault.empty()) return fault;
  PeWriteResult written = ReplacePeResources(executable, all);
  if (!written.error.empty()) return "the patcher executable " + written.error;
  // Nothing reaches out before the complete image exists, so the faults above leave the stream as
  // it was.
  out.write(reinterpret_cast<const char*>(written.bytes.data()),
            static_cast<std::streamsize>(written.bytes.size()));
  return out ? "" : "writing the patcher failed";
}

}  // namespace deltaup
