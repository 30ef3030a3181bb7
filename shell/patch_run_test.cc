#include "shell/patch_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "engine/patch_record.h"
#include "shell/shell_testutil.h"

namespace deltaup {
namespace {

using Calls = std::vector<std::string>;

// The sink's own per-file positions vary with the delta library's block
// sizes; the run's resets to 0 are kept.
Calls WithoutFileProgress(const Calls& calls) {
  Calls kept;
  for (const std::string& call : calls) {
    if (call.rfind("position 1000 ", 0) == 0 && call != "position 1000 0") continue;
    kept.push_back(call);
  }
  return kept;
}

class PatchRunTest : public ShellTest {
 protected:
  PatchRunTest() {
    // Room for the small records, not for the one that claims 2 MiB.
    env_.SetFreeBytes(1 << 20);
    install_.Write("Game.exe", "base");
  }

  // Builds the catalogue and store over records, then runs once.
  RunOutcome Run(const std::map<std::string, std::vector<uint8_t>>& records) {
    Image(PatcherResources("Demo", "Game.exe", records));
    ResourceReader reader(store_, log_);
    catalogue_ = ReadPatchCatalogue(reader);
    const PatchRunContext context{env_, dialog_, catalogue_, reader, log_};
    return PatchRunThread(context);
  }

  TempFolder install_;  // the product
  PatchCatalogue catalogue_;
};

TEST_F(PatchRunTest, CountsReportsAndDrivesTheDialogInOrder) {
  install_.Write("data/a.txt", "old a");
  install_.Write("b.txt", "b as shipped, then edited");
  install_.Write("c.txt", "old c");
  install_.Write("d.txt", "old d");
  PatchRecordHeader broken;  // right checksum, no delta behind it
  broken.oldSize = 5;
  broken.newSize = 5;
  broken.oldCrc = ZlibCrc("old c");
  PatchRecordHeader too_big;
  too_big.oldSize = 5;
  too_big.newSize = 2 << 20;
  too_big.oldCrc = ZlibCrc("old d");
  dialog_.AnswerBrowser(install_.path());

  const RunOutcome outcome = Run({
      {"A_UPDATED", MakeRecord("old a", "new a, longer", "data\\a.txt")},
      {"B_CRC", MakeRecord("b as shipped", "new b", "b.txt")},
      {"C_FAILED", encode_patch_record(broken, "c.txt", Bytes("not a delta"))},
      {"D_SPACE", encode_patch_record(too_big, "d.txt", Bytes("x"))},
  });

  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.counters.updated, 1);
  EXPECT_EQ(outcome.counters.skipped, 0);
  EXPECT_EQ(outcome.counters.failed, 3);
  EXPECT_EQ(WithoutFileProgress(dialog_.calls()),
            (Calls{"position 1006 0",
                   "position 1000 0",
                   "browse \"Please locate Game.exe.\" -> \"" + install_.path() + "\"",
                   "enable 1005 off",
                   "enable 1004 off",
                   "range 1006 0..4",
                   "position 1006 1",
                   "position 1000 0",
                   "caption \"data\\a.txt\"",
                   "position 1006 2",
                   "position 1000 0",
                   "caption \"b.txt\"",
                   "position 1006 3",
                   "position 1000 0",
                   "caption \"c.txt\"",
                   "position 1006 4",
                   "position 1000 0",
                   "caption \"d.txt\"",
                   "caption \"Done\"",
                   "box information dialog \"Done\" \"Ok\t1/4\nSkip\t3 (0/3)\n\"",
                   "enable 1005 on",
                   "enable 1004 on"}));
  // The sink moved the per-file bar while the first file was read and
  // written, and never beyond 100.
  const Calls calls = dialog_.calls();
  const auto first = std::find(calls.begin(), calls.end(), "caption \"data\\a.txt\"");
  ASSERT_NE(first, calls.end());
  EXPECT_EQ(*(first + 1), "position 1000 100");

  EXPECT_EQ(work_.Read("PatchReport.txt"),
            "07/02/2011 @ 14:07\nERROR: [WorkThead] : CRC MISMATCH\nFILE: b.txt\n\n"
            "07/02/2011 @ 14:07\nERROR: [WorkThead] : FAILED\nFILE: c.txt\n\n"
            "07/02/2011 @ 14:07\nERROR: [WorkThead] : Not Enough Disk Space\n"
            "FILE: d.txt\n\n");
  EXPECT_EQ(install_.Contents(),
            (std::map<std::string, std::string>{
                {"Game.exe", "base"},
                {"b.txt", "b as shipped, then edited"},
                {"c.txt", "old c"},
                {"d.txt", "old d"},
                {"data/a.txt", "new a, longer"}}));
  EXPECT_FALSE(env_.FileExists(work_.PathOf("Patch.Tmp")));
}

TEST_F(PatchRunTest, ACancelledBrowserChangesNothing) {
  install_.Write("a.txt", "old a");
  dialog_.AnswerBrowser(std::nullopt);
  env_.ClearCalls();

  const RunOutcome outcome = Run({{"A", MakeRecord("old a", "new a", "a.txt")}});

  EXPECT_EQ(outcome.exit_code, -1);
  EXPECT_EQ(dialog_.calls(), (Calls{"position 1006 0", "position 1000 0",
                                    "browse \"Please locate Game.exe.\" -> cancel"}));
  EXPECT_TRUE(env_.FileChanges().empty());
  EXPECT_EQ(install_.Read("a.txt"), "old a");
  EXPECT_FALSE(env_.FileExists(work_.PathOf("PatchReport.txt")));
}

TEST_F(PatchRunTest, TheFolderReachesTheEngineAsItsOwnBytes) {
  // Neither Latin-1 nor UTF-8: a conversion either way would lose it.
  const std::string odd = "\xE3\x82\xB2\xFF";
  install_.Write(odd + "/Game.exe", "base");
  install_.Write(odd + "/a.txt", "old a");
  dialog_.AnswerBrowser(install_.PathOf(odd));

  const RunOutcome outcome = Run({{"A", MakeRecord("old a", "new a", "a.txt")}});

  EXPECT_EQ(outcome.counters.updated, 1);
  EXPECT_EQ(install_.Read(odd + "/a.txt"), "new a");
}

TEST(CountResultTest, EachResultHasItsCounterAndMessage) {
  struct Case {
    int result;
    std::optional<MessageIndex> message;
    RunCounters after;
  };
  const Case cases[] = {
      {0, std::nullopt, {1, 0, 0}},       {1, TextSkip, {0, 1, 0}},
      {2, TextFileNotFound, {0, 0, 1}},   {3, TextCrcMismatch, {0, 0, 1}},
      {4, TextFailed, {0, 0, 1}},         {5, TextNoDiskSpace, {0, 0, 1}},
      {6, std::nullopt, {0, 0, 0}},       {-1, std::nullopt, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    RunCounters counters;
    EXPECT_EQ(CountResult(static_cast<PatchResult>(c.result), &counters), c.message)
        << c.result;
    EXPECT_EQ(counters.updated, c.after.updated) << c.result;
    EXPECT_EQ(counters.skipped, c.after.skipped) << c.result;
    EXPECT_EQ(counters.failed, c.after.failed) << c.result;
  }
}

}  // namespace
}  // namespace deltaup
