/*
 * Tests the list first as a pure function of two strings, then through LanguageListEnv with real
 * environment variables.
 */
#include "platform/language_list.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/scoped_variable_testutil.h"

namespace deltaup {
namespace {

TEST(LanguageListTest, LanguageEntriesComeBeforeTheLocaleName) {
  // Empty entries vanish without leaving a doubled colon, while duplicates stay: "ja:de" with a
  // Japanese locale gives JPN twice.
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

TEST(LanguageListTest, TheEnvReadsLanguageBeforeTheLocaleVariables) {
  ScopedVariable language("LANGUAGE", "it:en");
  ScopedVariable all("LC_ALL", "de_DE.UTF-8");
  LanguageListEnv env;
  EXPECT_EQ(env.LocaleName(), "it:en:de_DE.UTF-8");
  // The same env object must see the change, so LANGUAGE has to be read at each call, not kept.
  language.Set(nullptr);
  EXPECT_EQ(env.LocaleName(), "de_DE.UTF-8");
}

}  // namespace
}  // namespace deltaup
