/*
 * Checks which labels a RunView sends as the overall bar moves, and the singular and plural
 * sentences of the dialog's texts. The view writes to a RecordingDialog, whose calls are compared
 * as strings.
 */
#include "shell/main_dialog_run_view.h"

#include <gtest/gtest.h>

#include "platform/recording_dialog.h"
#include "shell/main_dialog_texts.h"

namespace deltaup {
namespace {

using Calls = std::vector<std::string>;

// The label follows the overall bar: once per file, however often the bar
// is set, and per named pass where the bar goes over the files three times.
TEST(RunViewTest, TheFileLabelFollowsTheOverallBar) {
  // The range is passes times files. In the second case 6 over 3 passes gives 2 files, so position
  // 3 is the first file of the second pass, and the jump from 3 to 6 goes straight to the last
  // file of the third.
  struct Case {
    int passes;
    int range;
    std::vector<int> positions;
    Calls labels;
  } cases[] = {
      {1, 2, {0, 1, 1, 2}, {"label 1008 \"\"", "label 1008 \"File 1 of 2\"",
                             "label 1008 \"File 2 of 2\""}},
      {3, 6, {1, 2, 3, 6}, {"label 1009 \"Checking\"", "label 1008 \"Checking: File 1 of 2\"",
                             "label 1008 \"Checking: File 2 of 2\"", "label 1009 \"Preparing\"",
                             "label 1008 \"Preparing: File 1 of 2\"", "label 1009 \"Replacing\"",
                             "label 1008 \"Replacing: File 2 of 2\""}},
  };
  for (const Case& c : cases) {
    RecordingDialog window;
    RunView view(window, EnglishMessages(), c.passes);
    view.SetBarRange(ControlId::IDC_TOTAL_PROGRESS, 0, c.range);
    for (int position : c.positions) {
      view.SetBarPosition(ControlId::IDC_TOTAL_PROGRESS, position);
      // Moves of the per-file bar in between must not add or change a label.
      view.SetBarPosition(ControlId::IDC_FILE_PROGRESS, 50);
    }
    Calls labels;
    for (const std::string& call : window.calls()) {
      // The bar calls are recorded as well, so only the labels are kept, in their order.
      if (call.rfind("label ", 0) == 0) labels.push_back(call);
    }
    EXPECT_EQ(labels, c.labels) << c.passes;
  }
}

// A count of 1 has its own sentence, because in German the verb changes along with the noun.
TEST(RunViewTest, TextsSayOneFileApart) {
  const MessageTable& german = SelectMessageTable("de_DE.UTF-8");
  EXPECT_EQ(FormatIntroLine(german, u"Demo", 2), u"Demo: 2 Dateien werden aktualisiert.");
  EXPECT_EQ(FormatIntroLine(german, u"Demo", 1), u"Demo: 1 Datei wird aktualisiert.");
  EXPECT_EQ(FormatFailedSentence(EnglishMessages(), 2),
            u"The update finished, but 2 files could not be updated.");
  EXPECT_EQ(FormatFailedSentence(EnglishMessages(), 1),
            u"The update finished, but 1 file could not be updated.");
}

}  // namespace
}  // namespace deltaup
