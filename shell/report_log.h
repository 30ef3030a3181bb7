// The text of "PatchReport.txt" entries and of the error box that may go
// with them, and the wide-to-8-bit rule the shell uses for 8-bit text.
//
// Writing an entry needs the clock and an exclusive append to the report
// file, which belong to the platform layer; ReportError is assembled from
// these pieces there (open, lock, one write of FormatReportEntry, unlock,
// then the error box with FormatErrorBoxText).
#ifndef DELTAUP_SHELL_REPORT_LOG_H_
#define DELTAUP_SHELL_REPORT_LOG_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/env.h"  // UtcTime

namespace deltaup {

// The name the report file has in the current directory.
inline constexpr char kReportFileName[] = "PatchReport.txt";

// ISO 8859-1: each code unit below 0x100 becomes the byte of that value;
// the text ends before the first code unit of 0x100 or above.
std::string To8Bit(std::u16string_view text);

// The bytes of one report entry: the date line, the error line, the file
// line when a target path is given, and an empty line, each ending in LF.
// The message is kept as it is, line breaks included.
std::string FormatReportEntry(const UtcTime& time, std::u16string_view tag,
                              std::u16string_view message,
                              std::optional<std::u16string_view> target_path);

// The text of the error box that goes with an entry: the tag in brackets, a
// colon, an empty line and the message.
std::u16string FormatErrorBoxText(std::u16string_view tag,
                                  std::u16string_view message);

}  // namespace deltaup

#endif  // DELTAUP_SHELL_REPORT_LOG_H_
