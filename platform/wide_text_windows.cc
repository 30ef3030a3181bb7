/*
 * Converts text between UTF-8 and UTF-16 through the Windows API and sorts system error codes into
 * Status kinds. The char16_t functions are thin casts over ToWide and FromWide, so the handling of
 * malformed text is the same in both pairs. LastWindowsError takes the thread's last error through
 * the same switch as a code passed in directly.
 */
#include "platform/wide_text_windows.h"

#include "platform/text_encoding.h"
#include "platform/windows_headers.h"

namespace deltaup {

std::wstring ToWide(std::string_view utf8) {
  // The API treats a length of 0 as an error, so empty text is answered here.
  if (utf8.empty()) return L"";
  const int size = static_cast<int>(utf8.size());
  // This call only measures. With an explicit length no terminating null is counted, so n is the
  // exact size: the bytes C3 A0 give 1.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
  return wide;
}

std::string FromWide(std::wstring_view wide) {
  if (wide.empty()) return "";
  const int size = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), n, nullptr, nullptr);
  return utf8;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  // wchar_t is a 16-bit UTF-16 unit on Windows, as char16_t is, so the units are viewed in place.
  return FromWide(std::wstring_view(reinterpret_cast<const wchar_t*>(text.data()), text.size()));
}

std::u16string Utf8ToUtf16(std::string_view text) {
  const std::wstring wide = ToWide(text);
  return std::u16string(reinterpret_cast<const char16_t*>(wide.data()), wide.size());
}

Status StatusFromWindowsError(unsigned long error) {
  // Kept beside the kind, since several errors share one.
  const int code = static_cast<int>(error);
  switch (error) {
    case ERROR_SUCCESS:
      return Status();
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_DIRECTORY:
      return Status(Status::kNotFound, code);
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_CANT_ACCESS_FILE:  // a reparse point where none is followed
    case ERROR_PRIVILEGE_NOT_HELD:
      return Status(Status::kAccessDenied, code);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return Status(Status::kNoSpace, code);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
    case ERROR_DIR_NOT_EMPTY:
      return Status(Status::kBusy, code);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return Status(Status::kExists, code);
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
      return Status(Status::kIoError, code);
    default:
      return Status(Status::kOther, code);
  }
}

// Call it right after the failing call; another API call in between may replace the value.
Status LastWindowsError() { return StatusFromWindowsError(GetLastError()); }

}  // namespace deltaup
