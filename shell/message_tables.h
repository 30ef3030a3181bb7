// The user-interface texts in the six languages the patcher speaks, and the
// choice of one of them from the locale's name.
#ifndef DELTAUP_SHELL_MESSAGE_TABLES_H_
#define DELTAUP_SHELL_MESSAGE_TABLES_H_

#include <array>
#include <string_view>

namespace deltaup {

// Indices into a MessageTable.
enum MessageIndex : int {
  TextError = 0,      // caption of every error box
  TextLocate = 1,     // folder browser title; its "%s" takes the base file
  TextDone = 2,       // caption at the end of a run and of its summary box
  TextSkip = 3,       // result 1, and the summary's second line
  TextOk = 4,         // the summary's first line
  TextFileNotFound = 5,
  TextCrcMismatch = 6,
  TextFailed = 7,
  TextNoDiskSpace = 8,
  TextUpdate = 9,     // update button
  TextExit = 10,      // exit button
};

constexpr int kMessageCount = 11;

// Eleven UTF-16 texts, indexed by MessageIndex. The tables are static, so
// every view into them stays valid for the life of the process.
using MessageTable = std::array<std::u16string_view, kMessageCount>;

struct LanguageEntry {
  std::string_view code;  // two upper-case ASCII letters
  const MessageTable* table;
};

// EN, FR, DE, IT, ES, JP: the order in which locale names are matched.
extern const std::array<LanguageEntry, 6> LanguageTable;

// The English table, in force when no language matches.
const MessageTable& EnglishMessages();

// The table of the first LanguageEntry whose code equals the first two
// characters of locale_name, ASCII case ignored; English when none does.
// Takes Windows' abbreviated names ("ENU", "fra") as well as POSIX locale
// names ("de_DE.UTF-8"); "C", "POSIX" and "" match nothing.
// A list of names separated by ':' (a Linux user's LANGUAGE before the
// locale's name) is matched name by name, and the first that matches wins.
const MessageTable& SelectMessageTable(std::string_view locale_name);

// ---- Language choice for the texts the command line adds ----

// The entry SelectMessageTable chooses for locale_name; EN when none
// matches.
const LanguageEntry& SelectLanguageEntry(std::string_view locale_name);

}  // namespace deltaup

#endif  // DELTAUP_SHELL_MESSAGE_TABLES_H_
