/*
 * Passes a run's calls on to the window and derives the file and pass labels from the overall bar.
 * The range must be set before the positions, as it gives the files per pass; until then no file
 * is counted.
 */
#include "shell/main_dialog_run_view.h"

#include <algorithm>

#include "shell/added_texts.h"
#include "shell/main_dialog_texts.h"

namespace deltaup {
namespace {

// Indexed by pass number, from 0 to 2.
constexpr AddedTextIndex kPassNames[] = {TextPassCheck, TextPassStage, TextPassReplace};

}  // namespace

RunView::RunView(Dialog& window, const MessageTable& texts, int passes)
    : window_(window), texts_(texts), passes_(passes < 1 ? 1 : passes) {}

void RunView::SetBarRange(ControlId bar, int minimum, int maximum) {
  window_.SetBarRange(bar, minimum, maximum);
  // A range of 6 over three passes means 2 files.
  if (bar == ControlId::IDC_TOTAL_PROGRESS) files_ = (maximum - minimum) / passes_;
}

// The bar is set for every chunk read of the file bar, but the label only
// when the file changes.
void RunView::SetBarPosition(ControlId bar, int position) {
  window_.SetBarPosition(bar, position);
  if (bar != ControlId::IDC_TOTAL_PROGRESS) return;
  const bool counting = position > 0 && files_ > 0;
  // With 2 files, position 6 is file 2 of pass 2, the third.
  const int file = counting ? (position - 1) % files_ + 1 : 0;
  const int pass = counting && passes_ > 1 ? std::min((position - 1) / files_, 2) : -1;
  if (pass != pass_) {
    pass_ = pass;
    window_.SetLabelText(ControlId::IDC_RUN_PASS, pass < 0 ? std::u16string_view()
                                                           : AddedTextsFor(texts_)[kPassNames[pass]]);
    // Forces the file label to be rewritten, even when the file number stays the same.
    shown_ = -1;
  }
  if (file == shown_) return;
  shown_ = file;
  std::u16string label;
  if (file > 0) {
    if (pass >= 0) label = std::u16string(AddedTextsFor(texts_)[kPassNames[pass]]) + u": ";
    label += FormatFileOfTotal(texts_, file, files_);
  }
  window_.SetLabelText(ControlId::IDC_FILE_COUNT, label);
}

}  // namespace deltaup
