#include "shell/report_error.h"

#include <memory>
#include <string>

#include "shell/report_log.h"

namespace deltaup {

void ReportLog::ReportError(std::optional<std::u16string_view> target_path,
                            std::u16string_view tag,
                            std::u16string_view message, bool show_box) {
  std::unique_ptr<WritableFile> file;
  if (env_.NewLockedAppendFile(kReportFileName, &file).ok()) {
    // One write of the whole entry: with O_APPEND it lands in one piece.
    const std::string entry =
        FormatReportEntry(env_.NowUtc(), tag, message, target_path);
    file->Append(reinterpret_cast<const uint8_t*>(entry.data()), entry.size());
    file->Close();
  }
  if (show_box) {
    boxes_.ShowMessageBox((*texts_)[TextError], FormatErrorBoxText(tag, message),
                          MessageBoxKind::kError, MessageBoxOwner::kNone);
  }
}

}  // namespace deltaup
