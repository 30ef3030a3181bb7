// Texts the patcher says beyond the eleven of a message table, in the same
// six languages: a second run on one folder, an interrupted run, where the
// report went, and a damaged patcher file.
#ifndef DELTAUP_SHELL_ADDED_TEXTS_H_
#define DELTAUP_SHELL_ADDED_TEXTS_H_

#include <array>
#include <string>
#include <string_view>

#include "shell/message_tables.h"

namespace deltaup {

enum AddedTextIndex : int {
  TextFolderBusy = 0,     // another patcher holds the install folder
  TextInterrupted = 1,    // Ctrl-C or SIGTERM during a run
  TextReportMoved = 2,    // "%s": the report's path in the install folder
  TextReportLost = 3,     // "%s": why no report could be written
  TextPatcherDamaged = 4  // "%s": the payload's own reason
};

constexpr int kAddedTextCount = 5;

using AddedTextTable = std::array<std::u16string_view, kAddedTextCount>;

// The added texts of the language whose message table is texts.
const AddedTextTable& AddedTextsFor(const MessageTable& texts);

// The added text with its "%s" replaced by detail, inserted as it is.
std::u16string FormatAddedText(const MessageTable& texts, AddedTextIndex index,
                               std::u16string_view detail);

}  // namespace deltaup

#endif  // DELTAUP_SHELL_ADDED_TEXTS_H_
