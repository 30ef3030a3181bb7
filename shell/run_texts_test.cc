/*
 * Compares both composed texts, whole, with literal strings in several languages, so a changed
 * message, separator or line end also fails here.
 */
#include "shell/run_texts.h"

#include <gtest/gtest.h>

namespace deltaup {
namespace {

TEST(FormatLocateTitleTest, PutsTheBaseFileInTheLanguagesSentence) {
  EXPECT_EQ(FormatLocateTitle(SelectMessageTable("ENU"), u"Game.exe"),
            u"Please locate Game.exe.");
  EXPECT_EQ(FormatLocateTitle(SelectMessageTable("FRA"), u"Game.exe"),
            u"Veuillez localiser Game.exe");
  EXPECT_EQ(FormatLocateTitle(SelectMessageTable("ESP"), u"Game.exe"),
            u"Localiza Game.exe por favor");
  // A name that looks like a format stays as it is.
  EXPECT_EQ(FormatLocateTitle(SelectMessageTable("DEU"), u"100%s.exe"),
            u"Bitte 100%s.exe finden.");
}

TEST(FormatRunSummaryTest, CountsSkippedAndFailedTogetherThenApart) {
  EXPECT_EQ(FormatRunSummary(EnglishMessages(), 140, 0, 5, 145),
            u"Ok\t140/145\nSkip\t5 (0/5)\n");
  EXPECT_EQ(FormatRunSummary(EnglishMessages(), 3, 0, 0, 3),
            u"Ok\t3/3\nSkip\t0 (0/0)\n");
  // The total is passed in, not summed: 1, 2 and 3 make 6 beside a total of 7. Only the second
  // line adds up, 2 skipped and 3 failed giving 5.
  EXPECT_EQ(FormatRunSummary(SelectMessageTable("de_DE"), 1, 2, 3, 7),
            u"OK\t1/7\n\u00DCberspringen\t5 (2/3)\n");
}

}  // namespace
}  // namespace deltaup
