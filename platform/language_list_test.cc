#include "platform/language_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace deltaup {
namespace {

TEST(LanguageListTest, LanguageEntriesComeBeforeTheLocaleName) {
  const struct {
    const char* language;
    const char* locale;
    const char* list;
  } cases[] = {
      {"", "de_DE.UTF-8", "de_DE.UTF-8"},
      {"de:en", "fr_FR.UTF-8", "de:en:fr_FR.UTF-8"},
      {"pt_BR::it", "", "pt_BR:it"},
      {":", "C", "C"},
      {"", "", ""},
      // Japanese as the tables know it.
      {"ja:de", "ja_JP.UTF-8", "JPN:de:JPN"},
      {"jam", "ja@x", "jam:JPN"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LanguagePreferenceList(c.language, c.locale), c.list) << c.language;
}

// Sets a variable for the life of the object, then puts it back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    if (old != nullptr) old_ = old;
    had_ = old != nullptr;
    Set(value);
  }
  ~ScopedVariable() { Set(had_ ? old_.c_str() : nullptr); }
  void Set(const char* value) {
    if (value == nullptr) unsetenv(name_);
    else setenv(name_, value, 1);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(LanguageListTest, TheEnvReadsLanguageBeforeTheLocaleVariables) {
  ScopedVariable language("LANGUAGE", "it:en");
  ScopedVariable all("LC_ALL", "de_DE.UTF-8");
  LanguageListEnv env;
  EXPECT_EQ(env.LocaleName(), "it:en:de_DE.UTF-8");
  language.Set(nullptr);
  EXPECT_EQ(env.LocaleName(), "de_DE.UTF-8");
}

}  // namespace
}  // namespace deltaup
