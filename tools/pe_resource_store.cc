/*
 * Presents the resources of a PE image as a ResourceStore. ReadPeResourceStore parses the headers
 * and the tree, keeps the entries whose type and name are both 7-bit strings, and adds the icon,
 * found by way of its group, under ICON/ICON. The temporary tree serves only to find things: the
 * stored views point into the caller's image and texts.
 */
#include "tools/pe_resource_store.h"

#include "tools/pe_patcher_resources.h"
#include "tools/pe_resource_tree.h"

namespace deltaup {

namespace {

// The 8-bit text the system's A calls give for a name of 7-bit characters.
std::optional<std::string> Narrow(const std::u16string& text) {
  std::string narrow;
  for (char16_t unit : text) {
    if (unit >= 0x80) return std::nullopt;
    narrow.push_back(static_cast<char>(unit));
  }
  return narrow;
}

// Ignores the language, so the first match in tree order wins when there are several. The pointer
// goes into resources.
const PeResource* FirstOf(const std::vector<PeResource>& resources, const PeResourceId& type,
                          const PeResourceId& name) {
  for (const PeResource& resource : resources)
    if (resource.type == type && resource.name == name) return &resource;
  return nullptr;
}

// The first image the icon group "ICON" names.
const PeResource* IconImage(const std::vector<PeResource>& resources) {
  const PeResource* group = FirstOf(resources, PeResourceId::Number(kPeGroupIconType),
                                    PeResourceId::Text(std::u16string(u"ICON")));
  if (group == nullptr) return nullptr;
  const std::vector<uint16_t> images = IconGroupImages(group->bytes);
  if (images.empty()) return nullptr;
  // Null as well when the group names an image number that the tree does not hold.
  return FirstOf(resources, PeResourceId::Number(kPeIconType), PeResourceId::Number(images[0]));
}

}  // namespace

std::optional<ResourceStore> ReadPeResourceStore(ByteSpan image, std::deque<std::string>* texts,
                                                 std::string* error) {
  PeImage pe;
  std::vector<PeResource> resources;
  *error = ParsePeImage(image, &pe);
  if (error->empty()) *error = ReadPeResources(image, pe, &resources);
  if (!error->empty()) return std::nullopt;
  std::vector<StoredResource> stored;
  // Adding to the end of a deque leaves its elements in place, so views handed out earlier stay
  // valid. In a vector, growth would move short strings and leave their views dangling.
  auto keep = [texts](std::string text) -> std::string_view {
    texts->push_back(std::move(text));
    return texts->back();
  };
  for (const PeResource& resource : resources) {
    // Numbered types such as dialogs and icon images are passed over; the icon comes in separately
    // below.
    if (!resource.type.is_text() || !resource.name.is_text()) continue;
    const std::optional<std::string> type = Narrow(resource.type.text);
    const std::optional<std::string> name = Narrow(resource.name.text);
    if (!type || !name) continue;
    // The view is built from file_offset, not from resource.bytes, because the resources vector is
    // gone once this function returns.
    stored.push_back({keep(*type), keep(*name),
                      {image.data + resource.file_offset, resource.bytes.size()}});
  }
  if (const PeResource* icon = IconImage(resources))
    stored.push_back({kIconType, kIconName, {image.data + icon->file_offset, icon->bytes.size()}});
  return ResourceStore::FromResources(std::move(stored));
}

}  // namespace deltaup
