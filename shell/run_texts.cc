/*
 * Each text starts as a copy of a table message, which is then filled in or extended, so the table
 * is not changed.
 */
#include "shell/run_texts.h"

namespace deltaup {
namespace {

std::u16string Decimal(int32_t value) {
  const std::string digits = std::to_string(value);
  // std::to_string gives only ASCII digits and a possible minus sign, so widening each char yields
  // valid UTF-16.
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace

std::u16string FormatLocateTitle(const MessageTable& texts,
                                 std::u16string_view base_file) {
  std::u16string title(texts[TextLocate]);
  const size_t placeholder = title.find(u"%s");
  // A message without "%s" is returned unchanged; with several, only the first is replaced.
  if (placeholder != std::u16string::npos) {
    title.replace(placeholder, 2, base_file);
  }
  return title;
}

std::u16string FormatRunSummary(const MessageTable& texts, int32_t updated,
                                int32_t skipped, int32_t failed,
                                int32_t total) {
  std::u16string summary(texts[TextOk]);
  summary += u"\t" + Decimal(updated) + u"/" + Decimal(total) + u"\n";
  summary += texts[TextSkip];
  summary += u"\t" + Decimal(skipped + failed) + u" (" + Decimal(skipped) +
             u"/" + Decimal(failed) + u")\n";
  return summary;
}

}  // namespace deltaup
