/*
 * Pins the report texts down to the byte: the narrowing to 8 bits, a table of whole entries, and
 * the error box text. The table passes fixed times, so its expected strings hold whenever it runs.
 * One further test takes the time from SystemEnv and compares the date line with the C library's
 * own formatting, while FarTimeZone keeps TZ away from UTC.
 */
#include "shell/report_log.h"

#include <gtest/gtest.h>
#include <time.h>

#include "platform/system_env.h"
#include "platform/scoped_variable_testutil.h"
#include "shell/message_tables.h"

namespace deltaup {
namespace {

TEST(To8BitTest, KeepsLatin1AndStopsAtTheFirstWiderUnit) {
  EXPECT_EQ(To8Bit(u""), "");
  EXPECT_EQ(To8Bit(u"C:\\Games\\Demo"), "C:\\Games\\Demo");
  EXPECT_EQ(To8Bit(u"\u00E9\u00FF\u0001"), "\xE9\xFF\x01");
  EXPECT_EQ(To8Bit(u"/home/ab\u0100cd\u00E9"), "/home/ab");
  EXPECT_EQ(To8Bit(u"\u30B2\u30FC\u30E0"), "");
}

struct EntryCase {
  const char* name;
  UtcTime time;
  std::u16string_view tag;
  std::u16string_view message;
  std::optional<std::u16string_view> target_path;
  std::string_view expected;
};

TEST(FormatReportEntryTest, WritesTheEntryByteForByte) {
  const MessageTable& french = SelectMessageTable("fr_FR");
  const MessageTable& german = SelectMessageTable("de_DE");
  // The German text is split after \xDC because a hex escape takes in every hex digit that
  // follows, and the "be" of the next letters would be read as two more.
  const EntryCase cases[] = {
      {"crc mismatch",
       {2011, 2, 7, 14, 7, 0},
       u"WorkThead",
       EnglishMessages()[TextCrcMismatch],
       u"Data\\Maps\\level1.map",
       "07/02/2011 @ 14:07\n"
       "ERROR: [WorkThead] : CRC MISMATCH\n"
       "FILE: Data\\Maps\\level1.map\n"
       "\n"},
      {"zero padding",
       {2010, 3, 1, 9, 5, 0},
       u"WorkThead",
       u"FAILED",
       u"a",
       "01/03/2010 @ 09:05\nERROR: [WorkThead] : FAILED\nFILE: a\n\n"},
      {"french e acute is one byte",
       {2011, 2, 7, 14, 7, 0},
       u"WorkThead",
       french[TextFileNotFound],
       u"game.exe",
       "07/02/2011 @ 14:07\n"
       "ERROR: [WorkThead] : Fichier non trouv\xE9\n"
       "FILE: game.exe\n\n"},
      {"german trailing blank",
       {2011, 2, 7, 14, 7, 0},
       u"WorkThead",
       german[TextCrcMismatch],
       u"x",
       "07/02/2011 @ 14:07\n"
       "ERROR: [WorkThead] : Keine CRC-\xDC" "bereinstimmung \n"
       "FILE: x\n\n"},
      {"start-up message keeps its own line break",
       {2011, 2, 7, 14, 7, 0},
       u"Init",
       u"PATCH_TITLE not Found.\n",
       std::nullopt,
       "07/02/2011 @ 14:07\nERROR: [Init] : PATCH_TITLE not Found.\n\n\n"},
      {"system text keeps its CR LF",
       {2011, 2, 7, 14, 7, 0},
       u"GetResource",
       u"The specified resource name cannot be found in the image file.\r\n",
       std::nullopt,
       "07/02/2011 @ 14:07\n"
       "ERROR: [GetResource] : The specified resource name cannot be found "
       "in the image file.\r\n\n\n"},
      {"wide characters cut each text alone",
       {2011, 2, 7, 14, 7, 0},
       u"Ta\u0101g",
       u"mess\u4E00age",
       u"dir/\u00E9\u0300x",
       "07/02/2011 @ 14:07\nERROR: [Ta] : mess\nFILE: dir/\xE9\n\n"},
      {"an empty target path still gives the file line",
       {2011, 2, 7, 14, 7, 0},
       u"WorkThead",
       u"Skip",
       u"",
       "07/02/2011 @ 14:07\nERROR: [WorkThead] : Skip\nFILE: \n\n"},
  };
  for (const EntryCase& c : cases) {
    EXPECT_EQ(FormatReportEntry(c.time, c.tag, c.message, c.target_path),
              c.expected)
        << c.name;
  }
}

// The report's date line for a moment, formatted by the C library alone.
std::string DateLineByStrftime(time_t moment) {
  // gmtime returns a buffer that later calls overwrite, so its value is copied out at once.
  const struct tm utc = *gmtime(&moment);  // the test's one thread
  char line[64];
  strftime(line, sizeof line, "%d/%m/%Y @ %H:%M\n", &utc);
  return line;
}

// Reads TZ again when it goes: the last of a FarTimeZone's members to go.
struct TimeZoneRereadOnExit {
  ~TimeZoneRereadOnExit() { tzset(); }
};

// A zone far from UTC for the test's length, so that a local time cannot
// pass for the UTC one; the earlier setting comes back afterwards.
class FarTimeZone {
 public:
  // Members are built before this body runs, so tzset already reads the new TZ.
  FarTimeZone() { tzset(); }

 private:
  // Members are destroyed in reverse order, so tz_ restores TZ first and tzset then reads the
  // restored value. With the two swapped, tzset would read the far zone once more.
  TimeZoneRereadOnExit reread_;
  // In POSIX notation the minus sign puts the zone ahead of UTC, here by 13:30, so both the hour
  // and the minute differ from UTC at every moment.
  ScopedVariable tz_{"TZ", "FAR-13:30"};
};

TEST(FormatReportEntryTest, NowIsDatedWithTheCurrentUtcDayMonthYearAndTime) {
  FarTimeZone far_zone;
  SystemEnv env;
  const time_t before = time(nullptr);
  const std::string entry = FormatReportEntry(env.NowUtc(), u"WorkThead", u"FAILED", {});
  const time_t after = time(nullptr);
  // The line feed is kept, since the lines from DateLineByStrftime end in one.
  const std::string date_line = entry.substr(0, entry.find('\n') + 1);
  // The minute may turn between the two readings of the clock.
  EXPECT_TRUE(date_line == DateLineByStrftime(before) || date_line == DateLineByStrftime(after))
      << date_line << " is not " << DateLineByStrftime(before);
}

TEST(FormatErrorBoxTextTest, BracketsTheTagAboveAnEmptyLine) {
  EXPECT_EQ(FormatErrorBoxText(u"Init", u"PATCH_TITLE not Found.\nICON not Found.\n"),
            u"[Init]:\n\nPATCH_TITLE not Found.\nICON not Found.\n");
}

}  // namespace
}  // namespace deltaup
