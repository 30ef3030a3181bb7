/*
 * Checks that the language tables agree with the English one in placeholders and leave no text
 * empty, and that filling a text puts details and counts in the right places.
 */
#include "shell/added_texts.h"

#include <gtest/gtest.h>

namespace deltaup {
namespace {

// Each language says every added text in its own words, with the
// placeholders the English one has.
TEST(AddedTextsTest, EveryLanguageHasEveryTextWithItsPlaceholder) {
  const AddedTextTable& english = AddedTextsFor(EnglishMessages());
  for (const LanguageEntry& language : LanguageTable) {
    const AddedTextTable& texts = AddedTextsFor(*language.table);
    for (int i = 0; i < kAddedTextCount; ++i) {
      EXPECT_FALSE(texts[i].empty()) << language.code << " " << i;
      for (std::u16string_view place : {u"%s", u"%1", u"%2", u"%3"}) {
        // Compares presence in both directions, so a placeholder missing from a translation fails,
        // and so does one that English lacks.
        EXPECT_EQ(english[i].find(place) != std::u16string_view::npos,
                  texts[i].find(place) != std::u16string_view::npos)
            << language.code << " " << i;
      }
      if (language.code != "EN") {
        EXPECT_NE(texts[i], english[i]) << language.code << " " << i;
      }
    }
  }
}

TEST(AddedTextsTest, TheDetailIsInsertedAsItIs) {
  const MessageTable& german = SelectMessageTable("de_DE.UTF-8");
  // The detail itself holds "%s", which must survive because the inserted part is not searched
  // again.
  EXPECT_EQ(FormatAddedText(german, TextReportLost, u"%s und mehr"),
            u"Der Bericht konnte nicht geschrieben werden: %s und mehr");
  EXPECT_EQ(FormatAddedText(EnglishMessages(), TextInterrupted, u"unused"),
            u"The update was interrupted. Run it again to finish it.");
}

TEST(AddedTextsTest, CountsFillTheirPlacesInTurn) {
  const MessageTable& german = SelectMessageTable("de_DE.UTF-8");
  EXPECT_EQ(FillCounts(AddedTextsFor(german)[TextFileOfTotal], {3, 12}), u"Datei 3 von 12");
  // Placeholders out of order still get their own count, and "%3" stays because no third count is
  // given.
  EXPECT_EQ(FillCounts(u"%2 after %1, %3 missing", {1, 2}), u"2 after 1, %3 missing");
}

}  // namespace
}  // namespace deltaup
