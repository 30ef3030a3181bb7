/*
 * Copies the text once from left to right, so an inserted value is not scanned for places again.
 */
#include "platform/placeholder_text.h"

#include <vector>

namespace deltaup {

std::string FillPlaces(std::string_view text, std::initializer_list<std::string_view> values) {
  const std::vector<std::string_view> list(values);
  std::string filled;
  for (size_t at = 0; at < text.size(); ++at) {
    // The length is checked before the digit is read, so a "%" at the very end stays as text.
    const bool place = text[at] == '%' && at + 1 < text.size() && text[at + 1] >= '1' &&
                       text[at + 1] <= '9' && size_t(text[at + 1] - '1') < list.size();
    if (!place) {
      filled += text[at];
      continue;
    }
    filled += list[text[at + 1] - '1'];
    ++at;
  }
  return filled;
}

}  // namespace deltaup
