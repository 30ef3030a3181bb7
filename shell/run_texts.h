// Texts the shell builds from the message table: the folder browser's title
// and the summary box at the end of a run.
#ifndef DELTAUP_SHELL_RUN_TEXTS_H_
#define DELTAUP_SHELL_RUN_TEXTS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/message_tables.h"

namespace deltaup {

// TextLocate with the base file's name in place of its "%s". The name is
// inserted as it is, never read as a format.
std::u16string FormatLocateTitle(const MessageTable& texts,
                                 std::u16string_view base_file);

// Two lines: TextOk, a tab, updated/total; TextSkip, a tab, the skipped and
// failed records together, then "(skipped/failed)".
std::u16string FormatRunSummary(const MessageTable& texts, int32_t updated,
                                int32_t skipped, int32_t failed,
                                int32_t total);

}  // namespace deltaup

#endif  // DELTAUP_SHELL_RUN_TEXTS_H_
