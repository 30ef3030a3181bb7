/*
 * Sorts the contents of the resource store into a PatchCatalogue and says what is missing for a
 * start. ReadPatchCatalogue takes the title, base file and record names itself and hands every
 * other type to CatalogueEntry, which files it under its kind or notes it as unknown.
 * FindStartupErrors then turns empty fields, unknown kinds and a missing icon into one text, so it
 * needs the finished catalogue and the result of LoadProgramIcon.
 */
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

// Gives the list inside catalogue that collects names of this type, or null when the type is not
// kept as a list of names.
std::vector<std::u16string>* EntryNamesOf(std::string_view type,
                                          PatchCatalogue* catalogue) {
  if (type == kNewFileType) return &catalogue->new_files;
  if (type == kRemovedFileType) return &catalogue->removals;
  if (type == kLinkType) return &catalogue->links;
  if (type == kModeType) return &catalogue->modes;
  if (type == kFolderType) return &catalogue->folders;
  return nullptr;
}

// The prefix test must stay last, because the update mode's own type, PATCH_UPDATEMODE, begins
// with "PATCH_" too. A type without that prefix is ignored, and case counts.
void CatalogueEntry(const ResourceStore& store, std::string_view type,
                    std::string_view name, PatchCatalogue* catalogue) {
  if (std::vector<std::u16string>* names = EntryNamesOf(type, catalogue)) {
    names->push_back(WidenBytes(name));
  } else if (type == kUpdateModeType) {
    const std::optional<ByteSpan> bytes = store.Find(type, name);
    if (!bytes || !DecodeUpdateMode(bytes->data, bytes->size, &catalogue->update_mode)) {
      // An unreadable mode is listed under its type, so FindStartupErrors reports it like an
      // unknown kind.
      catalogue->unknown_kinds.push_back(WidenBytes(type));
    }
  } else if (type.substr(0, 6) == "PATCH_" &&
             (catalogue->unknown_kinds.empty() ||
              catalogue->unknown_kinds.back() != WidenBytes(type))) {
    // Comparing with the last kind alone is enough to list a type once, since ReadPatchCatalogue
    // passes all names of a type in a row.
    catalogue->unknown_kinds.push_back(WidenBytes(type));
  }
}

}  // namespace

void CopyTextLine(std::u16string* target, ByteSpan bytes) {
  target->clear();
  for (size_t i = 0; i < bytes.size; ++i) {
    const uint8_t byte = bytes.data[i];
    if (byte == 0 || byte == '\r') break;
    // Each byte becomes the code point of the same value, so 0xE9 gives U+00E9. A signed char
    // would be sign-extended to 0xFFE9 instead.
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
      } else {
        CatalogueEntry(store, type, name, &catalogue);
      }
    }
  }
  return catalogue;
}

std::optional<ByteSpan> LoadProgramIcon(const ResourceStore& store) {
  std::optional<ByteSpan> icon = store.Find(kIconType, kIconName);
  // The size is tested first so that memcmp cannot read past a short resource. Only the signature
  // is compared; the image is not decoded.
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
  // Entries alone are enough to start. An update mode or an unknown kind is not in EntryCount, so
  // a payload with nothing else still gets this line.
  if (catalogue.names.empty() && catalogue.EntryCount() == 0) {
    errors += u"No Patches Found.\n";
  }
  if (!icon) errors += u"ICON not Found.\n";
  for (const std::u16string& kind : catalogue.unknown_kinds) {
    errors += kind + u" is a kind of entry this patcher does not know.\n";
  }
  return errors;
}

}  // namespace deltaup
