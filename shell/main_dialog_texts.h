// The window's own lines, built from the added texts: what the update will
// do, which file it is at, and the summary's sentence when files failed.
#ifndef DELTAUP_SHELL_MAIN_DIALOG_TEXTS_H_
#define DELTAUP_SHELL_MAIN_DIALOG_TEXTS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/message_tables.h"

namespace deltaup {

// "Demo Game: 2 files will be updated."
std::u16string FormatIntroLine(const MessageTable& texts, std::u16string_view title,
                               int32_t files);

// "File 3 of 12".
std::u16string FormatFileOfTotal(const MessageTable& texts, int32_t file, int32_t total);

// "The update finished, but 2 files could not be updated."
std::u16string FormatFailedSentence(const MessageTable& texts, int32_t failed);

}  // namespace deltaup

#endif  // DELTAUP_SHELL_MAIN_DIALOG_TEXTS_H_
