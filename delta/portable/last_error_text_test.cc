#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "delta/portable/portable_apply.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace deltaup {
namespace {

// The error is set after the capture starts, whose own calls may set one.
template <typename SetError>
std::string PrintedText(SetError set_error) {
  ::testing::internal::CaptureStdout();
  set_error();
  PrintLastErrorText();
  return ::testing::internal::GetCapturedStdout();
}

#ifdef _WIN32

// The thread's last error is printed, never a stale errno of the C runtime.
TEST(LastErrorTextTest, PrintsTheThreadsLastErrorAsOneLine) {
  const std::string text = PrintedText([] {
    errno = ENOENT;
    SetLastError(ERROR_ACCESS_DENIED);
  });
  ASSERT_GT(text.size(), 1u);
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
  EXPECT_EQ(std::string::npos, text.find('\r')) << text;
  EXPECT_EQ(std::string::npos, text.find(std::strerror(ENOENT))) << text;
}

TEST(LastErrorTextTest, PrintsNothingForNoErrorOrACodeWithoutText) {
  for (DWORD code : {DWORD{0}, DWORD{0x2000ABCD}}) {
    EXPECT_EQ("", PrintedText([code] {
                errno = ENOENT;
                SetLastError(code);
              }))
        << code;
  }
}

#else

TEST(LastErrorTextTest, PrintsErrnosTextAsOneLineAndNothingForNone) {
  EXPECT_EQ(std::string(std::strerror(ETXTBSY)) + "\n", PrintedText([] { errno = ETXTBSY; }));
  EXPECT_EQ("", PrintedText([] { errno = 0; }));
}

#endif

}  // namespace
}  // namespace deltaup
