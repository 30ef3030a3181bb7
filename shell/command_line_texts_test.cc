#include "shell/command_line_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/message_tables.h"

namespace deltaup {
namespace {

std::vector<std::string> AllTexts(const CommandLineTexts& texts) {
  return {texts.usage,          texts.help,          texts.unknown_option,
          texts.folder_missing, texts.no_window,     texts.backend_label,
          texts.folder_refused, texts.not_install_folder, texts.no_folder_given};
}

// The numbered places a text uses, in the order of their numbers.
std::string PlacesOf(const std::string& text) {
  std::string places;
  for (char number = '1'; number <= '9'; ++number)
    if (text.find(std::string("%") + number) != std::string::npos) places += number;
  return places;
}

// Every language has each text of its own (none left in English), with the
// same places as the English one and the options' names unchanged.
TEST(CommandLineTextsTest, EveryLanguageHasEveryTextTranslatedWithTheSamePlaces) {
  const std::vector<std::string> english = AllTexts(SelectCommandLineTexts("EN"));
  for (const LanguageEntry& entry : LanguageTable) {
    const std::vector<std::string> texts = AllTexts(SelectCommandLineTexts(entry.code));
    for (size_t i = 0; i < english.size(); ++i) {
      EXPECT_FALSE(texts[i].empty()) << entry.code << " " << i;
      EXPECT_EQ(PlacesOf(texts[i]), PlacesOf(english[i])) << entry.code << " " << i;
      if (entry.code != "EN") {
        EXPECT_NE(texts[i], english[i]) << entry.code << " " << i;
      }
    }
    for (const char* option : {"--console", "--folder", "--help", "--version"})
      EXPECT_NE(texts[1].find(option), std::string::npos) << entry.code << " " << option;
  }
}

TEST(CommandLineTextsTest, ChosenAsTheMessageTableIs) {
  EXPECT_STREQ(SelectCommandLineTexts("de:en").no_folder_given,
               SelectCommandLineTexts("DEU").no_folder_given);
  EXPECT_STRNE(SelectCommandLineTexts("fr_FR").no_folder_given,
               SelectCommandLineTexts("it_IT").no_folder_given);
  EXPECT_STREQ(SelectCommandLineTexts("pt_BR").usage, SelectCommandLineTexts("").usage);
}

}  // namespace
}  // namespace deltaup
