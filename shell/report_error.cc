/*
 * Formats an error as a report entry, appends it to the report file and, when asked, shows it in a
 * box. ReportError hands the entry to WriteEntry, which picks the file under the mutex and has
 * Append open, write and close it for that one entry. The choice of file lasts until
 * SetFallbackFolder resets it for the next run.
 */
#include "shell/report_error.h"

#include <memory>
#include <string>

#include "platform/text_encoding.h"
#include "shell/added_texts.h"
#include "shell/report_log.h"

namespace deltaup {

void ReportLog::SetFallbackFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  fallback_folder_ = folder;
  // Each run tries the current directory afresh.
  moved_ = false;
  told_lost_ = false;
  written_.reset();
}

std::optional<std::string> ReportLog::WrittenThisRun() {
  std::lock_guard<std::mutex> lock(mutex_);
  return written_;
}

void ReportLog::ReportError(std::optional<std::u16string_view> target_path,
                            std::u16string_view tag,
                            std::u16string_view message, bool show_box) {
  WriteEntry(FormatReportEntry(env_.NowUtc(), tag, message, target_path));
  // The mutex is free again by now, so an error box left open does not hold up other threads'
  // entries.
  if (show_box) {
    boxes_.ShowMessageBox((*texts_)[TextError], FormatErrorBoxText(tag, message),
                          MessageBoxKind::kError, MessageBoxOwner::kNone);
  }
}

// One write of the whole entry: with O_APPEND it lands in one piece.
Status ReportLog::Append(const std::string& name, const std::string& entry) {
  std::unique_ptr<WritableFile> file;
  Status status = env_.NewLockedAppendFile(name, &file);
  if (!status.ok()) return status;
  status = file->Append(reinterpret_cast<const uint8_t*>(entry.data()),
                        entry.size());
  // Closed even after a failed write. The write's error is the one returned; a close error counts
  // when the write went through.
  const Status closed = file->Close();
  return status.ok() ? closed : status;
}

void ReportLog::WriteEntry(const std::string& entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  Status status;
  if (!moved_) {
    status = Append(kReportFileName, entry);
    if (status.ok()) written_ = kReportFileName;
    // Another writer's entry in progress: the file itself is fine.
    if (status.ok() || status.code() == Status::kBusy) return;
  }
  if (!fallback_folder_.empty()) {
    const std::string moved = fallback_folder_ + "/" + kReportFileName;
    const Status fell_back = Append(moved, entry);
    // A busy fallback file still counts as usable: the entry is lost and written_ stays as it was,
    // but later entries go there.
    if (fell_back.ok() || fell_back.code() == Status::kBusy) {
      if (fell_back.ok()) written_ = moved;
      if (!moved_) {
        boxes_.ShowNotice(
            FormatAddedText(*texts_, TextReportMoved, Utf8ToUtf16(moved)));
      }
      moved_ = true;
      return;
    }
    status = fell_back;
  }
  // status is a failure by here: moved_ is set only when there is a fallback folder, whose own
  // error then replaces the first.
  if (told_lost_) return;
  told_lost_ = true;
  boxes_.ShowNotice(FormatAddedText(
      *texts_, TextReportLost, Utf8ToUtf16(env_.ErrorText(status.system_code()))));
}

}  // namespace deltaup
