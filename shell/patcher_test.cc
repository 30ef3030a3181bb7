/*
 * Drives a whole Patcher with a scripted dialog host and compares what comes out: the recorded
 * dialog calls, the report file, the patched file and the exit status. The start-up tests hand
 * over stores with pieces missing and expect a single message box and -1 from Run. The run test
 * gives a full store and starts two runs in one dialog, collecting each outcome through
 * WaitForLastRun. The last test checks how Run's code and a run's outcome combine into the process
 * status.
 */
#include "shell/patcher.h"

#include <gtest/gtest.h>

#include "shell/shell_testutil.h"

namespace deltaup {
namespace {

using Calls = std::vector<std::string>;

class PatcherTest : public ShellTest {
 protected:
  // Set before a test body constructs its Patcher, so the expected texts are the German ones.
  PatcherTest() { env_.SetLocaleName("de_DE.UTF-8"); }
};

TEST_F(PatcherTest, NothingThereGivesOneInitEntryAndNoDialog) {
  ClickingHost host(1);
  // A resource of an unrelated type fills no gap, so all four pieces are reported, in a fixed
  // order.
  Patcher patcher(env_, host, Image({{"OTHER", "X", Bytes("x")}}));

  EXPECT_EQ(patcher.Run(), -1);
  EXPECT_EQ(ConsoleExitStatus(-1, patcher.WaitForLastRun()), 255);
  const std::string lines =
      "PATCH_TITLE not Found.\nPATCH_BASEFILE not Found.\n"
      "No Patches Found.\nICON not Found.\n";
  EXPECT_EQ(work_.Read("PatchReport.txt"),
            "07/02/2011 @ 14:07\nERROR: [Init] : " + lines + "\n\n");
  // The box is captioned in the language in force by then.
  EXPECT_EQ(host.recording.calls(),
            (Calls{"box error none \"Fehler\" \"[Init]:\n\n" + lines + "\""}));
}

TEST_F(PatcherTest, EmptyTextsAndAnIconThatIsNoImageCountAsMissing) {
  ClickingHost host(1);
  // The base file and the patch are usable here, line ending included, so just the title, blank
  // once its line break is gone, and the icon are listed.
  std::vector<PayloadResource> resources = {
      {"PATCH_TITLE", "TITLE", Bytes("\r\n")},
      {"PATCH_BASEFILE", "BASEFILE", Bytes("Game.exe\r\n")},
      {"PATCH", "A", Bytes("record")},
      {"ICON", "ICON", Bytes("GIF89a..")},
  };
  Patcher patcher(env_, host, Image(resources));

  EXPECT_EQ(patcher.Run(), -1);
  EXPECT_EQ(host.recording.calls(),
            (Calls{"box error none \"Fehler\" "
                   "\"[Init]:\n\nPATCH_TITLE not Found.\nICON not Found.\n\""}));
}

// A Windows patcher's store, made from its resource section, starts alike.
TEST_F(PatcherTest, ResourcesFoundElsewhereAreCataloguedAsAPayloadsAre) {
  ClickingHost host(1);
  const std::string title = "\r\n";
  // The span points into title without owning it, so title is declared before the patcher and
  // outlives it.
  const ByteSpan empty_title{reinterpret_cast<const uint8_t*>(title.data()), title.size()};
  Patcher patcher(env_, host, ResourceStore::FromResources({{"PATCH_TITLE", "TITLE", empty_title}}));

  EXPECT_EQ(patcher.Run(), -1);
  EXPECT_EQ(host.recording.calls(),
            (Calls{"box error none \"Fehler\" \"[Init]:\n\nPATCH_TITLE not Found.\n"
                   "PATCH_BASEFILE not Found.\nNo Patches Found.\nICON not Found.\n\""}));
}

TEST_F(PatcherTest, ShowsTheDialogAndRunsEachClickAfresh) {
  TempFolder install;
  install.Write("Game.exe", "base");
  install.Write("a.txt", "old a");
  ClickingHost host(2);
  // The second run finds the file already new: skipped, counted from 0
  // again.
  host.recording.AnswerBrowser(install.path());
  host.recording.AnswerBrowser(install.path());
  Patcher patcher(env_, host,
                  Image(PatcherResources(
                      "Demo", "Game.exe",
                      {{"A", MakeRecord("old a", "new a", "a.txt")}})));
  std::vector<std::optional<RunOutcome>> outcomes;
  // Keeps each run's outcome before the next one replaces it as the last run.
  host.wait_for_run = [&] { outcomes.push_back(patcher.WaitForLastRun()); };

  EXPECT_EQ(patcher.Run(), 0);

  // Stops here if a run is missing, since the lines below index both outcomes.
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0]->counters.updated, 1);
  EXPECT_EQ(outcomes[0]->counters.failed, 0);
  EXPECT_EQ(outcomes[1]->counters.updated, 0);
  EXPECT_EQ(outcomes[1]->counters.skipped, 1);
  EXPECT_EQ(outcomes[1]->counters.failed, 0);
  EXPECT_EQ(ConsoleExitStatus(0, outcomes[1]), 0);
  const Calls calls = host.recording.calls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(Calls(calls.begin(), calls.begin() + 4),
            (Calls{"caption \"Demo\"", "icon 8 bytes",
                   "button-text 1005 \"Aktualisierung\"",
                   "button-text 1004 \"Beenden\""}));
  EXPECT_EQ(install.Read("a.txt"), "new a");
  // The successful first run leaves no entry; the skip of the second does. The literal is split
  // after \xDC because the following b and e are hex digits and would be read as part of the
  // escape.
  EXPECT_EQ(work_.Read("PatchReport.txt"),
            "07/02/2011 @ 14:07\nERROR: [WorkThead] : \xDC"
            "berspringen\nFILE: a.txt\n\n");
}

// Run's -1 becomes 255, the same value as an unsigned byte. A code of 0 gives 2 when no run ended
// or the run was cancelled, 1 when a file failed, and 0 otherwise.
TEST(ConsoleExitStatusTest, FollowsTheRunsOutcome) {
  RunOutcome cancelled;
  cancelled.exit_code = -1;
  RunOutcome clean;
  clean.counters = {3, 1, 0};
  RunOutcome failed;
  failed.counters = {3, 0, 1};
  EXPECT_EQ(ConsoleExitStatus(-1, std::nullopt), 255);
  EXPECT_EQ(ConsoleExitStatus(0, std::nullopt), 2);
  EXPECT_EQ(ConsoleExitStatus(0, cancelled), 2);
  EXPECT_EQ(ConsoleExitStatus(0, clean), 0);
  EXPECT_EQ(ConsoleExitStatus(0, failed), 1);
}

}  // namespace
}  // namespace deltaup
