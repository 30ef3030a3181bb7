/*
 * Builds report entries as bytes and error box texts as UTF-16 from the arguments alone, touching
 * neither clock nor file. Each text of an entry goes through To8Bit by itself, so a wide character
 * cuts short only the text that holds it.
 */
#include "shell/report_log.h"

#include <cstdio>

namespace deltaup {

std::string To8Bit(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (char16_t unit : text) {
    if (unit >= 0x100) break;
    bytes.push_back(static_cast<char>(unit));
  }
  return bytes;
}

std::string FormatReportEntry(const UtcTime& time, std::u16string_view tag,
                              std::u16string_view message,
                              std::optional<std::u16string_view> target_path) {
  // Widest possible line: five ints of up to 11 characters each.
  char date_line[80];
  std::snprintf(date_line, sizeof date_line, "%02d/%02d/%02d @ %02d:%02d\n",
                time.day, time.month, time.year, time.hour, time.minute);
  std::string entry = date_line;
  entry += "ERROR: [" + To8Bit(tag) + "] : " + To8Bit(message) + "\n";
  // An empty path still gets its line; only nullopt leaves it out.
  if (target_path) entry += "FILE: " + To8Bit(*target_path) + "\n";
  entry += "\n";
  return entry;
}

std::u16string FormatErrorBoxText(std::u16string_view tag,
                                  std::u16string_view message) {
  std::u16string text = u"[";
  text += tag;
  text += u"]:\n\n";
  text += message;
  return text;
}

}  // namespace deltaup
