/*
 * Narrows the wide type and name to bytes, looks the pair up in the store, and reports a miss
 * through the log before returning nothing.
 */
#include "shell/resource_reader.h"

#include <string>

#include "platform/text_encoding.h"

namespace deltaup {

std::optional<ByteSpan> ResourceReader::GetResource(std::u16string_view type,
                                                    std::u16string_view name) {
  // Stored names are 8-bit, so a wider character matches none of them.
  const std::optional<std::string> type_bytes = NarrowToBytes(type);
  const std::optional<std::string> name_bytes = NarrowToBytes(name);
  if (type_bytes && name_bytes) {
    if (std::optional<ByteSpan> bytes = store_.Find(*type_bytes, *name_bytes)) {
      return bytes;
    }
  }
  // Both kinds of miss end here, and the message is built from the wide originals because
  // narrowing may have failed.
  std::u16string message(type);
  message += u" ";
  message += name;
  message += u": the executable holds no such resource.\n";
  log_.ReportError(std::nullopt, u"GetResource", message, true);
  return std::nullopt;
}

}  // namespace deltaup
