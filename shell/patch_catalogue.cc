#include "shell/patch_catalogue.h"

#include <cstring>
#include <string_view>

#include "platform/text_encoding.h"

namespace deltaup {
namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void ReadTextResource(ResourceReader& resources, std::string_view type,
                      std::string_view name, std::u16string* text) {
  if (std::optional<ByteSpan> bytes =
          resources.GetResource(WidenBytes(type), WidenBytes(name))) {
    CopyTextLine(text, *bytes);
  }
}

}  // namespace

void CopyTextLine(std::u16string* target, ByteSpan bytes) {
  target->clear();
  for (size_t i = 0; i < bytes.size; ++i) {
    const uint8_t byte = bytes.data[i];
    if (byte == 0 || byte == '\r') break;
    target->push_back(byte);
  }
}

PatchCatalogue ReadPatchCatalogue(ResourceReader& resources) {
  PatchCatalogue catalogue;
  const ResourceStore& store = resources.store();
  for (std::string_view type : store.Types()) {
    for (std::string_view name : store.Names(type)) {
      if (type == kTitleType) {
        ReadTextResource(resources, type, name, &catalogue.title);
      } else if (type == kBaseFileType) {
        ReadTextResource(resources, type, name, &catalogue.base_file);
      } else if (type == kPatchType) {
        catalogue.names.push_back(WidenBytes(name));
      }
    }
  }
  return catalogue;
}

std::optional<ByteSpan> LoadProgramIcon(const ResourceStore& store) {
  std::optional<ByteSpan> icon = store.Find(kIconType, kIconName);
  if (!icon || icon->size < sizeof kPngSignature ||
      std::memcmp(icon->data, kPngSignature, sizeof kPngSignature) != 0) {
    return std::nullopt;
  }
  return icon;
}

std::u16string FindStartupErrors(const PatchCatalogue& catalogue,
                                 const std::optional<ByteSpan>& icon) {
  std::u16string errors;
  if (catalogue.title.empty()) errors += u"PATCH_TITLE not Found.\n";
  if (catalogue.base_file.empty()) errors += u"PATCH_BASEFILE not Found.\n";
  if (catalogue.names.empty()) errors += u"No Patches Found.\n";
  if (!icon) errors += u"ICON not Found.\n";
  return errors;
}

}  // namespace deltaup
