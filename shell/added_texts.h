// Texts the patcher says beyond the eleven of a message table, in the same
// six languages: a second run on one folder, an interrupted run, where the
// report went, a damaged patcher file, and the window's own lines.
#ifndef DELTAUP_SHELL_ADDED_TEXTS_H_
#define DELTAUP_SHELL_ADDED_TEXTS_H_

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "shell/message_tables.h"

namespace deltaup {

enum AddedTextIndex : int {
  TextFolderBusy = 0,     // another patcher holds the install folder
  TextInterrupted = 1,    // Ctrl-C or SIGTERM during a run
  TextReportMoved = 2,    // "%s": the report's path in the install folder
  TextReportLost = 3,     // "%s": why no report could be written
  TextPatcherDamaged = 4,  // "%s": the payload's own reason
  TextNotThisVersion = 5,  // followed by the files that differ, one a line
  TextNotPrepared = 6,     // staging failed; nothing changed
  TextEntryCounts = 7,     // "%1" new files, "%2" removed, "%3" links
  TextReportAt = 8,        // "%s": where the report is
  TextFilesToUpdate = 9,   // "%1": the records, above the bars
  TextOneFileToUpdate = 10,
  TextFileOfTotal = 11,    // "%1" of "%2", under the bars during a run
  TextFilesFailed = 12,    // "%1": the summary's first sentence on failure
  TextOneFileFailed = 13,
  TextStopQuestion = 14,   // the close box during a run, file by file
  TextStopQuestionAllOrNothing = 15,
  TextStop = 16,           // the question's two buttons
  TextContinue = 17,
  TextWrongFolder = 18,    // "%s": the base file, under the folder browser
  TextPassCheck = 19,      // the passes of an all-or-nothing run
  TextPassStage = 20,
  TextPassReplace = 21,
};

constexpr int kAddedTextCount = 22;

using AddedTextTable = std::array<std::u16string_view, kAddedTextCount>;

// The added texts of the language whose message table is texts.
const AddedTextTable& AddedTextsFor(const MessageTable& texts);

// The added text with its "%s" replaced by detail, inserted as it is.
std::u16string FormatAddedText(const MessageTable& texts, AddedTextIndex index,
                               std::u16string_view detail);

// text with "%1", "%2" ... replaced by the counts in turn.
std::u16string FillCounts(std::u16string_view text, std::initializer_list<int32_t> counts);

// The summary's line of entries: TextEntryCounts with its three counts.
std::u16string FormatEntryCounts(const MessageTable& texts, int32_t created,
                                 int32_t removed, int32_t links);

}  // namespace deltaup

#endif  // DELTAUP_SHELL_ADDED_TEXTS_H_
