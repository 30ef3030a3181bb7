// The one writer of the report file, and of the error box that may go with
// an entry.
#ifndef DELTAUP_SHELL_REPORT_ERROR_H_
#define DELTAUP_SHELL_REPORT_ERROR_H_

#include <mutex>
#include <optional>
#include <string>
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

  // Where entries go when the current directory takes none: the install
  // folder of the run (native path bytes). Set by each run, which then
  // tries the current directory first again.
  void SetFallbackFolder(const std::string& folder);
  // Where this run's entries went (the file's name as it was opened), when
  // any was written since SetFallbackFolder.
  std::optional<std::string> WrittenThisRun();

  // Appends one entry to kReportFileName in the current directory, held
  // locked while it is written; when another writer holds it, the entry is
  // lost. When the current directory cannot take it (not writable, full),
  // this and every later entry go to the fallback folder, and a notice on
  // the boxes says where, once; when neither takes it, a notice says so,
  // once, with the reason. Then, when show_box, shows the error box without
  // an owner and returns once it is closed.
  void ReportError(std::optional<std::u16string_view> target_path,
                   std::u16string_view tag, std::u16string_view message,
                   bool show_box);

 private:
  Status Append(const std::string& name, const std::string& entry);
  void WriteEntry(const std::string& entry);

  Env& env_;
  Dialog& boxes_;
  std::mutex mutex_;  // the fallback's state, shared by all threads
  std::string fallback_folder_;
  bool moved_ = false;        // entries go to the fallback folder
  bool told_lost_ = false;
  std::optional<std::string> written_;
  const MessageTable* texts_ = &EnglishMessages();
};

}  // namespace deltaup

#endif  // DELTAUP_SHELL_REPORT_ERROR_H_
