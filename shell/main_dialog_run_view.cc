#include "shell/main_dialog_run_view.h"

#include "shell/main_dialog_texts.h"

namespace deltaup {

RunView::RunView(Dialog& window, const MessageTable& texts, int passes)
    : window_(window), texts_(texts), passes_(passes < 1 ? 1 : passes) {}

void RunView::SetBarRange(ControlId bar, int minimum, int maximum) {
  window_.SetBarRange(bar, minimum, maximum);
  if (bar == ControlId::IDC_TOTAL_PROGRESS) files_ = (maximum - minimum) / passes_;
}

// The bar is set for every chunk read of the file bar, but the label only
// when the file changes.
void RunView::SetBarPosition(ControlId bar, int position) {
  window_.SetBarPosition(bar, position);
  if (bar != ControlId::IDC_TOTAL_PROGRESS) return;
  const int file = position <= 0 || files_ <= 0 ? 0 : (position - 1) % files_ + 1;
  if (file == shown_) return;
  shown_ = file;
  window_.SetLabelText(ControlId::IDC_FILE_COUNT,
                       file == 0 ? std::u16string() : FormatFileOfTotal(texts_, file, files_));
}

}  // namespace deltaup
