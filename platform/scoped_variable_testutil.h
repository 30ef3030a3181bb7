// An environment variable set for a test's length and put back as it was
// afterwards, so that no test sees another's settings. Header only: tests of
// every folder use it.
#ifndef DELTAUP_PLATFORM_SCOPED_VARIABLE_TESTUTIL_H_
#define DELTAUP_PLATFORM_SCOPED_VARIABLE_TESTUTIL_H_

#include <stdlib.h>

#include <string>

namespace deltaup {

class ScopedVariable {
 public:
  // Keeps the variable's value, to be put back; the test may change it.
  explicit ScopedVariable(const char* name) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
  }
  ScopedVariable(const char* name, const char* value) : ScopedVariable(name) { Set(value); }
  ~ScopedVariable() { Set(had_ ? old_.c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

  // nullptr unsets it.
  void Set(const char* value) {
#ifdef _WIN32
    _putenv_s(name_, value == nullptr ? "" : value);  // "" removes it
#else
    if (value == nullptr) {
      unsetenv(name_);
    } else {
      setenv(name_, value, 1);
    }
#endif
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_SCOPED_VARIABLE_TESTUTIL_H_
