/*
 * Puts whole patch runs through temporary folders, with a scripted dialog and an environment that
 * records calls and can be told to fail or stop. A fixture test lays out old files, queues the
 * browser's answer, sets any fault or stop request, and only then calls Run, since the run asks
 * for the folder itself and works through the records in one go. What is left is then checked: the
 * outcome, the dialog's calls, the report and the product folder. The last test needs no folder
 * and checks how a single result becomes a counter and a message.
 */
#include "shell/patch_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <glib.h>

#include "engine/patch_record.h"
#include "platform/system_env.h"
#include "shell/shell_testutil.h"

namespace deltaup {
namespace {

using Calls = std::vector<std::string>;

// The sink's own per-file positions vary with the delta library's block
// sizes; the run's resets to 0 are kept.
Calls WithoutFileProgress(const Calls& calls) {
  Calls kept;
  for (const std::string& call : calls) {
    // rfind from position 0 is a starts-with test. "position 1000 50" is dropped and "position
    // 1000 0" kept; "position 1006 2" does not have the prefix, so the steps of the other bar all
    // stay.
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
    // The base file that Run names in the catalogue. It is there before any test body starts, so
    // listings of install_ have to count it too.
    install_.Write("Game.exe", "base");
  }

  // Builds the catalogue and store over records, then runs once.
  RunOutcome Run(const std::map<std::string, std::vector<uint8_t>>& records) {
    // The image comes first because the reader, and through it the catalogue, are built over
    // store_. PatchRunThread is called directly, not started on a thread of its own, so a test can
    // check everything as soon as Run returns.
    Image(PatcherResources("Demo", "Game.exe", records));
    ResourceReader reader(store_, log_);
    catalogue_ = ReadPatchCatalogue(reader);
    const PatchRunContext context{env_, dialog_, catalogue_, reader, log_};
    return PatchRunThread(context);
  }

  TempFolder install_;  // the product
  // Filled again by each Run, so one test can run several times.
  PatchCatalogue catalogue_;
};

TEST_F(PatchRunTest, CountsReportsAndDrivesTheDialogInOrder) {
  install_.Write("data/a.txt", "old a");
  install_.Write("b.txt", "b as shipped, then edited");
  install_.Write("c.txt", "old c");
  install_.Write("d.txt", "old d");
  PatchRecordHeader broken;  // right checksum, no delta behind it
  // Size and checksum both fit "old c", which is 5 bytes long, so the old file is accepted and the
  // failure has to come from the delta.
  broken.oldSize = 5;
  broken.newSize = 5;
  broken.oldCrc = ZlibCrc("old c");
  PatchRecordHeader too_big;
  too_big.oldSize = 5;
  // 2 << 20 is 2,097,152 bytes, against the 1,048,576 the fixture leaves free. The payload "x" is
  // no delta either, so getting the disk-space message shows that this check wins over a failed
  // decode.
  too_big.newSize = 2 << 20;
  too_big.oldCrc = ZlibCrc("old d");
  dialog_.AnswerBrowser(install_.path());

  // The keys sort from A to D, the order in which the calls below expect the files. B's record is
  // made from "b as shipped" while the file on disk has been edited since, hence its mismatch.
  const RunOutcome outcome = Run({
      {"A_UPDATED", MakeRecord("old a", "new a, longer", "data\\a.txt")},
      {"B_CRC", MakeRecord("b as shipped", "new b", "b.txt")},
      {"C_FAILED", encode_patch_record(broken, "c.txt", Bytes("not a delta"))},
      {"D_SPACE", encode_patch_record(too_big, "d.txt", Bytes("x"))},
  });

  // The exit code says that the run got to its end, not that each record worked; the three
  // failures show only in the counters.
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.counters.updated, 1);
  EXPECT_EQ(outcome.counters.skipped, 0);
  EXPECT_EQ(outcome.counters.failed, 3);
  // Position N of 1006 is set before the caption of record N, so it counts records begun, not
  // finished. In the summary, 1/4 is one updated of four records, and 3 (0/3) is the sum of none
  // skipped and three failed. The two buttons go off only once a folder is chosen and come back
  // after the box is closed.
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
                   "box warning dialog \"Done\" \"The update finished, but 3 files could not be "
                   "updated.\n\nOk\t1/4\nSkip\t3 (0/3)\n"
                   "The report is in PatchReport.txt.\n\"",
                   "enable 1005 on",
                   "enable 1004 on"}));
  // The sink moved the per-file bar while the first file was read and
  // written, and never beyond 100.
  const Calls calls = dialog_.calls();
  // This needs the unfiltered calls, as WithoutFileProgress drops "position 1000 100".
  const auto first = std::find(calls.begin(), calls.end(), "caption \"data\\a.txt\"");
  ASSERT_NE(first, calls.end());
  EXPECT_EQ(*(first + 1), "position 1000 100");

  // The whole text is compared, so it also proves that a.txt, which was updated, gets no entry.
  EXPECT_EQ(work_.Read("PatchReport.txt"),
            "07/02/2011 @ 14:07\nERROR: [WorkThead] : CRC MISMATCH\nFILE: b.txt\n\n"
            "07/02/2011 @ 14:07\nERROR: [WorkThead] : FAILED\nFILE: c.txt\n\n"
            "07/02/2011 @ 14:07\nERROR: [WorkThead] : Not Enough Disk Space\n"
            "FILE: d.txt\n\n");
  // An exact listing: the three failed files keep their bytes, and no working file is left beside
  // them.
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
  // Forgets what the setup did, so that FileChanges below speaks for the run alone.
  env_.ClearCalls();

  const RunOutcome outcome = Run({{"A", MakeRecord("old a", "new a", "a.txt")}});

  // -1 stands for no folder chosen. The call list ends at the browser: no button was switched off,
  // so none has to be given back.
  EXPECT_EQ(outcome.exit_code, -1);
  EXPECT_EQ(dialog_.calls(), (Calls{"position 1006 0", "position 1000 0",
                                    "browse \"Please locate Game.exe.\" -> cancel"}));
  EXPECT_TRUE(env_.FileChanges().empty());
  EXPECT_EQ(install_.Read("a.txt"), "old a");
  EXPECT_FALSE(env_.FileExists(work_.PathOf("PatchReport.txt")));
}

// Another run holds the folder: an error box over the dialog, the buttons
// given back, and nothing read or changed.
TEST_F(PatchRunTest, AFolderAnotherRunHoldsIsLeftAlone) {
  install_.Write("a.txt", "old a");
  dialog_.AnswerBrowser(install_.path());
  // The lock lasts as long as this pointer, so it has to live past Run; letting go of it earlier
  // would let the update through.
  std::unique_ptr<FolderLock> other_run;
  ASSERT_TRUE(linux_env_.LockFolder(install_.path(), &other_run).ok());
  env_.ClearCalls();

  const RunOutcome outcome = Run({{"A", MakeRecord("old a", "new a", "a.txt")}});

  EXPECT_EQ(outcome.exit_code, kFolderBusy);
  EXPECT_EQ(dialog_.calls(),
            (Calls{"position 1006 0", "position 1000 0",
                   "browse \"Please locate Game.exe.\" -> \"" + install_.path() + "\"",
                   "enable 1005 off", "enable 1004 off",
                   "box error dialog \"Error\" \"Another update of this folder is "
                   "running. Wait until it has finished.\"",
                   "enable 1005 on", "enable 1004 on"}));
  // The lock is tried before the folder is opened, so a refused run has not even looked inside.
  EXPECT_EQ(env_.CallCount(EnvOp::kOpenFolder), 0);
  EXPECT_EQ(install_.Read("a.txt"), "old a");
}

// A stop request ends the run after the record in flight, which is left
// old or new; the rest is not tried, and nothing is reported for them.
TEST_F(PatchRunTest, AStopRequestEndsTheRunAfterTheRecordInFlight) {
  install_.Write("a.txt", "old a");
  install_.Write("b.txt", "old b");
  dialog_.AnswerBrowser(install_.path());
  // The request arrives just before the new a.txt is renamed into place. The rename still goes
  // ahead and A counts as updated; the request is acted on before B.
  env_.RunBefore(EnvOp::kRenameInFolder, "a.txt", [this] { env_.SetStopRequest(15); });

  const RunOutcome outcome = Run({{"A", MakeRecord("old a", "new a", "a.txt")},
                                  {"B", MakeRecord("old b", "new b", "b.txt")}});

  EXPECT_EQ(outcome.stop_signal, 15);
  EXPECT_EQ(outcome.counters.updated, 1);
  EXPECT_EQ(install_.Read("a.txt"), "new a");
  EXPECT_EQ(install_.Read("b.txt"), "old b");
  const Calls calls = dialog_.calls();
  // The two calls that switch the buttons back on come last, which makes the box third from the
  // end.
  EXPECT_EQ(calls[calls.size() - 3],
            "box warning dialog \"Error\" \"The update was interrupted. Run it "
            "again to finish it.\"");
  EXPECT_FALSE(env_.FileExists(work_.PathOf("PatchReport.txt")));

  // Stopped before the rename: that record is not counted or reported.
  env_.SetStopRequest(0);
  // The first run left "new a" here. The old bytes have to return, or record A would have nothing
  // to update and the second stop would not be met. b.txt was not reached and is still old.
  install_.Write("a.txt", "old a");
  dialog_.AnswerBrowser(install_.path());
  // Copying permissions to the ".new" file comes before the rename, so this stop finds the new
  // version prepared but not in place, and the record is given up.
  env_.RunBefore(EnvOp::kCopyPermissions, ".new", [this] { env_.SetStopRequest(2); });
  const RunOutcome again = Run({{"A", MakeRecord("old a", "new a", "a.txt")},
                                {"B", MakeRecord("old b", "new b", "b.txt")}});
  EXPECT_EQ(again.stop_signal, 2);
  EXPECT_EQ(again.counters.updated + again.counters.failed, 0);
  EXPECT_EQ(install_.Read("a.txt"), "old a");
  // A count of three also shows that the ".new" file was removed.
  EXPECT_EQ(install_.Contents().size(), 3u);  // Game.exe, a.txt, b.txt
  EXPECT_FALSE(env_.FileExists(work_.PathOf("PatchReport.txt")));
  env_.SetStopRequest(0);
}

// The report moves to the install folder when the current one is full or
// cannot be written, and the notice says where, once; when neither takes
// it, a notice says so once.
TEST_F(PatchRunTest, TheReportGoesWhereItCanAndTheNoticeSaysSo) {
  struct {
    const char* name;
    EnvOp op;
    Status status;
    bool once;  // only the current folder's report fails
  } const cases[] = {
      {"current folder full", EnvOp::kAppend, Status(Status::kNoSpace, ENOSPC), true},
      {"current folder read-only", EnvOp::kNewLockedAppendFile,
       Status(Status::kAccessDenied, EROFS), true},
      {"nowhere to write", EnvOp::kNewLockedAppendFile,
       Status(Status::kAccessDenied, EACCES), false},
  };
  for (const auto& c : cases) {
    // Neither file matches its record's old bytes, so each run has two entries to report. That is
    // what puts "once" to the test: two entries, one notice.
    install_.Write("a.txt", "edited a");
    install_.Write("b.txt", "edited b");
    // An earlier case leaves its moved report here. Without this the last case would find those
    // entries and fail, though its own run wrote none.
    std::filesystem::remove(install_.PathOf("PatchReport.txt"));
    dialog_.AnswerBrowser(install_.path());
    env_.ClearFaults();
    Fault fault{c.op, c.status, "PatchReport.txt"};
    // With once set, only the first matching operation fails, the one in the current folder, and
    // the second try in the install folder succeeds. Without it both tries fail.
    fault.once = c.once;
    env_.InjectFault(fault);
    dialog_.ClearCalls();

    Run({{"A", MakeRecord("old a", "new a", "a.txt")},
         {"B", MakeRecord("old b", "new b", "b.txt")}});

    std::vector<std::string> notices;
    for (const std::string& call : dialog_.calls()) {
      if (call.rfind("notice ", 0) == 0) notices.push_back(call);
    }
    const std::string moved = install_.PathOf("PatchReport.txt");
    // The reason is put together with g_strerror because its wording depends on the system and the
    // locale.
    const std::string expected =
        c.once ? "notice \"The report could not be written in the current folder; it is in " +
                     moved + ".\""
               : "notice \"The report could not be written: " +
                     std::string(g_strerror(EACCES)) + "\"";
    EXPECT_EQ(notices, std::vector<std::string>{expected}) << c.name;
    const std::string report = install_.Read("PatchReport.txt");
    // Both entries must be in the moved report, the one whose write failed as well as the one
    // after it; where nothing could be written, neither may be there.
    EXPECT_EQ(c.once, report.find("FILE: a.txt") != std::string::npos) << c.name;
    EXPECT_EQ(c.once, report.find("FILE: b.txt") != std::string::npos) << c.name;
  }
  env_.ClearFaults();
}

TEST_F(PatchRunTest, TheFolderReachesTheEngineAsItsOwnBytes) {
  // Neither Latin-1 nor UTF-8: a conversion either way would lose it.
  const std::string odd = "\xE3\x82\xB2\xFF";
  // The first three bytes form a valid UTF-8 character, but 0xFF occurs in no UTF-8 text. a.txt
  // exists only in this subfolder, so an update proves that the exact name got through.
  install_.Write(odd + "/Game.exe", "base");
  install_.Write(odd + "/a.txt", "old a");
  dialog_.AnswerBrowser(install_.PathOf(odd));

  const RunOutcome outcome = Run({{"A", MakeRecord("old a", "new a", "a.txt")}});

  EXPECT_EQ(outcome.counters.updated, 1);
  EXPECT_EQ(install_.Read(odd + "/a.txt"), "new a");
}

// Each entry below a folder: its path, kind, permissions and, for a file
// or link, the MD5 of its bytes or target.
std::vector<std::string> TreeDigest(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // symlink_status looks at the link itself, so a link swapped for a file with equal content
    // still shows as a change.
    const fs::file_status status = entry.symlink_status();
    std::string bytes;
    if (fs::is_symlink(status)) {
      bytes = fs::read_symlink(entry.path()).string();
    } else if (fs::is_regular_file(status)) {
      std::ifstream in(entry.path(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // GLib hands over a newly allocated string; the concatenation below copies it before g_free.
    // Times are not part of an entry, so a rewrite with equal bytes would go unseen here.
    gchar* md5 = g_compute_checksum_for_data(
        G_CHECKSUM_MD5, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    entries.push_back(entry.path().string() + " " +
                      std::to_string(static_cast<int>(status.type())) + " " +
                      std::to_string(static_cast<int>(status.permissions())) + " " + md5);
    g_free(md5);
  }
  // The iterator's order is unspecified, so two digests can be compared only once sorted.
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Records that would reach outside the install folder, or whose path no
// file can rightly have, are refused before anything is touched, even
// where a file with the record's old bytes waits at the place they name.
TEST_F(PatchRunTest, RecordsNamingPathsOutsideTheFolderAreRefused) {
  // The product sits one level down so that its parent can be watched too. From product, "..\x"
  // leads to x beside it, and "a\..\..\x" goes into a, back to product and up to the same x.
  // "C:\x" with its backslash turned round would be product/C:/x, an ordinary path here.
  TempFolder around;
  around.Write("product/Game.exe", "base");
  around.Write("product/a/inside", "keep");
  around.Write("x", "old x");
  around.Write("product/C:/x", "old x");
  around.Write("product/a\nx", "old x");
  // Noted, not assumed, as the machine may have such a file; the test asks only that this does not
  // change.
  const bool etc_x = std::filesystem::exists("/etc/x");
  std::map<std::string, std::vector<uint8_t>> records;
  for (const char* path : {"..\\x", "\\etc\\x", "a\\..\\..\\x", "C:\\x", "a\nx"}) {
    // size() is read before the new key is inserted, so the keys run from R0 to R4 and no record
    // replaces another.
    records["R" + std::to_string(records.size())] = MakeRecord("old x", "new x", path);
  }
  const std::vector<std::string> before = TreeDigest(around.path());
  dialog_.AnswerBrowser(around.PathOf("product"));
  env_.ClearCalls();

  const RunOutcome outcome = Run(records);

  EXPECT_EQ(outcome.counters.failed, 5);
  EXPECT_EQ(TreeDigest(around.path()), before);
  EXPECT_EQ(std::filesystem::exists("/etc/x"), etc_x);
  // Catches what equal digests cannot, such as a file made and removed again: the report is the
  // one thing the run may write.
  for (const EnvCall& change : env_.FileChanges()) {
    EXPECT_NE(change.name.find("PatchReport.txt"), std::string::npos) << change.name;
  }
  const std::string report = work_.Read("PatchReport.txt");
  EXPECT_NE(report.find("FAILED\nFILE: ..\\x\n"), std::string::npos) << report;
  EXPECT_NE(report.find("FAILED\nFILE: C:\\x\n"), std::string::npos) << report;
  EXPECT_FALSE(env_.FileExists(work_.PathOf("Patch.Tmp")));
}

// Results 2 to 5 share the failed counter and differ only in their message. 0 has no message, as
// an update is not reported, and 6 and -1 lie outside the range and count nowhere.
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
    // Fresh counters for each case, so the expected values are what one call adds.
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
