// The patcher's resources, read from the payload that ends its own
// executable file (layout in docs/payload-format.md). The store only looks at
// bytes it is given; mapping the file is the caller's business.
#ifndef DELTAUP_SHELL_RESOURCE_STORE_H_
#define DELTAUP_SHELL_RESOURCE_STORE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/byte_span.h"

namespace deltaup {

// Resource types of a patcher, and the names the patch maker gives to the
// title and base-file resources (readers accept any name).
inline constexpr std::string_view kTitleType = "PATCH_TITLE";
inline constexpr std::string_view kTitleName = "TITLE";
inline constexpr std::string_view kBaseFileType = "PATCH_BASEFILE";
inline constexpr std::string_view kBaseFileName = "BASEFILE";
inline constexpr std::string_view kPatchType = "PATCH";
// The program icon: a PNG image, type kIconType, name kIconName.
inline constexpr std::string_view kIconType = "ICON";
inline constexpr std::string_view kIconName = "ICON";

enum class PayloadStatus {
  kOk,
  kNoPayload,  // the file does not end with a payload trailer
  kDamaged,    // a trailer is there but the payload cannot be trusted
};

// One resource; type, name and bytes point into the image.
struct StoredResource {
  std::string_view type;
  std::string_view name;
  ByteSpan bytes;  // starts on a 16-byte boundary of the file
};

class ResourceStore {
 public:
  // Reads the payload at the end of a whole file image. Everything the store
  // returns points into the image, which must outlive it unchanged. A missing
  // or damaged payload gives a store without resources and a reason.
  static ResourceStore Parse(ByteSpan image);
  // A store over resources found by other means (a Windows executable's
  // resource section): sorted here; a (type, name) given twice makes it
  // damaged. What they point at must outlive the store.
  static ResourceStore FromResources(std::vector<StoredResource> resources);

  PayloadStatus status() const { return status_; }
  bool ok() const { return status_ == PayloadStatus::kOk; }
  // Empty when ok(); otherwise one readable line saying what is wrong.
  const std::string& error() const { return error_; }

  // Every resource, by type and then name, both in plain byte order.
  const std::vector<StoredResource>& resources() const { return resources_; }
  // The distinct types, ascending.
  std::vector<std::string_view> Types() const;
  // The names of one type, ascending; none for an unknown type.
  std::vector<std::string_view> Names(std::string_view type) const;
  // The bytes of one resource in place, or nothing.
  std::optional<ByteSpan> Find(std::string_view type,
                               std::string_view name) const;

 private:
  PayloadStatus status_ = PayloadStatus::kNoPayload;
  std::string error_;
  std::vector<StoredResource> resources_;
};

}  // namespace deltaup

#endif  // DELTAUP_SHELL_RESOURCE_STORE_H_
