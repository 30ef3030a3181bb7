// The one writer of the report file, and of the error box that may go with
// an entry.
#ifndef DELTAUP_SHELL_REPORT_ERROR_H_
#define DELTAUP_SHELL_REPORT_ERROR_H_

#include <optional>
#include <string_view>

#include "platform/dialog.h"
#include "platform/env.h"
#include "shell/message_tables.h"

namespace deltaup {

class ReportLog {
 public:
  // Error boxes go to boxes, captioned from the English table until
  // SetMessageTable.
  ReportLog(Env& env, Dialog& boxes) : env_(env), boxes_(boxes) {}

  // Called once at start-up, before any other thread uses the log.
  void SetMessageTable(const MessageTable& texts) { texts_ = &texts; }
  const MessageTable& texts() const { return *texts_; }

  // Appends one entry to kReportFileName in the current directory, held
  // locked while it is written; when the file cannot be opened (or another
  // writer holds it) the entry is lost without notice. Then, when show_box,
  // shows the error box without an owner and returns once it is closed.
  void ReportError(std::optional<std::u16string_view> target_path,
                   std::u16string_view tag, std::u16string_view message,
                   bool show_box);

 private:
  Env& env_;
  Dialog& boxes_;
  const MessageTable* texts_ = &EnglishMessages();
};

}  // namespace deltaup

#endif  // DELTAUP_SHELL_REPORT_ERROR_H_
