// Paths and texts between the program's UTF-8 and the wide-character API,
// and the system's error codes as Status.
#ifndef DELTAUP_PLATFORM_WIDE_TEXT_WINDOWS_H_
#define DELTAUP_PLATFORM_WIDE_TEXT_WINDOWS_H_

#include <string>
#include <string_view>

#include "platform/env.h"

namespace deltaup {

// UTF-8 to UTF-16 for a W call; bytes that are not UTF-8 become U+FFFD.
std::wstring ToWide(std::string_view utf8);
// UTF-16 from a W call to UTF-8; a lone surrogate becomes U+FFFD.
std::string FromWide(std::wstring_view wide);

// A Windows error code (GetLastError) as a Status; 0 gives an ok Status.
Status StatusFromWindowsError(unsigned long error);
// The calling thread's last error, as a Status.
Status LastWindowsError();

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_WIDE_TEXT_WINDOWS_H_
