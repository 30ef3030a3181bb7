/*
 * Pins the exact text of the recorded lines, the order of scripted browser answers and recording
 * from a second thread. Other tests can compare against such lines, so a change of format in
 * RecordingDialog has to be made here as well.
 */
#include "platform/recording_dialog.h"

#include <gtest/gtest.h>

#include <thread>

namespace deltaup {
namespace {

using Calls = std::vector<std::string>;

TEST(RecordingDialogTest, RecordsEveryCallInOrder) {
  RecordingDialog dialog;
  dialog.SetCaption(u"Demo");
  // Three bytes are enough, as the line holds just the size.
  const uint8_t png[3] = {0x89, 'P', 'N'};
  dialog.SetIcon(png, sizeof png);
  dialog.SetButtonText(ControlId::IDC_UPDATE, u"Mise \u00E0 jour");
  dialog.SetButtonEnabled(ControlId::IDC_EXIT, false);
  dialog.SetBarRange(ControlId::IDC_TOTAL_PROGRESS, 0, 145);
  dialog.SetBarPosition(ControlId::IDC_FILE_PROGRESS, 40);
  // The same position twice must give two lines: repeated calls are not merged.
  dialog.SetBarPosition(ControlId::IDC_FILE_PROGRESS, 40);
  dialog.ShowMessageBox(u"Error", u"[Init]:\n\nICON not Found.\n",
                        MessageBoxKind::kError, MessageBoxOwner::kNone);
  dialog.ShowMessageBox(u"Done", u"Ok\t1/1\n", MessageBoxKind::kInformation,
                        MessageBoxOwner::kDialog);
  dialog.SetButtonEnabled(ControlId::IDC_EXIT, true);
  // Texts are compared as UTF-8, so U+00E0 is expected as the bytes C3 A0; the space after them
  // ends the hex escape. Line breaks and tabs inside a text are kept raw, not escaped.
  EXPECT_EQ(dialog.calls(),
            (Calls{"caption \"Demo\"",
                   "icon 3 bytes",
                   "button-text 1005 \"Mise \xC3\xA0 jour\"",
                   "enable 1004 off",
                   "range 1006 0..145",
                   "position 1000 40",
                   "position 1000 40",
                   "box error none \"Error\" \"[Init]:\n\nICON not Found.\n\"",
                   "box information dialog \"Done\" \"Ok\t1/1\n\"",
                   "enable 1004 on"}));
}

TEST(RecordingDialogTest, AnswersTheBrowserFromTheScriptThenCancels) {
  RecordingDialog dialog;
  dialog.AnswerBrowser("/games/demo");
  dialog.AnswerBrowser(std::nullopt);
  EXPECT_EQ(dialog.BrowseInstallFolder(u"Please locate Game.exe.", u"Game.exe"),
            std::string("/games/demo"));
  EXPECT_EQ(dialog.BrowseInstallFolder(u"Please locate Game.exe.", u"Game.exe"),
            std::nullopt);
  // The script held two answers, so this third browser finds it empty and is cancelled like the
  // second.
  EXPECT_EQ(dialog.BrowseInstallFolder(u"Bitte Game.exe finden.", u"Game.exe"),
            std::nullopt);
  EXPECT_EQ(dialog.calls(),
            (Calls{"browse \"Please locate Game.exe.\" -> \"/games/demo\"",
                   "browse \"Please locate Game.exe.\" -> cancel",
                   "browse \"Bitte Game.exe finden.\" -> cancel"}));
}

TEST(RecordingDialogTest, TakesCallsFromAnotherThread) {
  RecordingDialog dialog;
  std::thread run([&] {
    for (int i = 0; i <= 100; ++i) {
      dialog.SetBarPosition(ControlId::IDC_FILE_PROGRESS, i);
    }
  });
  // Joined before reading, so that all the lines are there.
  run.join();
  const Calls calls = dialog.calls();
  // The loop runs from 0 to 100 inclusive, which makes 101 lines.
  ASSERT_EQ(calls.size(), 101u);
  EXPECT_EQ(calls.back(), "position 1000 100");
}

}  // namespace
}  // namespace deltaup
