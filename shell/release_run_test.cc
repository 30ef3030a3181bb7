// Runs over complete releases: records with new files, removals, links,
// mode changes and folders, in all-or-nothing mode and one by one.
#include "shell/release_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <gtest/gtest.h>

#include "delta/delta.h"
#include "engine/file_crc.h"
#include "engine/run_file_names.h"
#include "shell/shell_testutil.h"

namespace deltaup {
namespace {

namespace fs = std::filesystem;

// Every entry below a folder as it stands: a file's mode and bytes, a
// link's target, a folder's mark.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> seen;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = entry.path().lexically_relative(root).generic_string();
    // Links are tested first, on symlink_status, because is_directory follows a link and would
    // record one that points to a folder as a folder.
    if (fs::is_symlink(entry.symlink_status())) {
      seen[relative] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      seen[relative] = "folder";
    } else {
      struct stat st;
      stat(entry.path().c_str(), &st);
      std::ifstream in(entry.path(), std::ios::binary);
      // The mode is printed in decimal, so a.txt at 0640 holding "new a" is stored as "416 new a".
      // With mode and bytes in one string, a change in either makes two snapshots differ.
      seen[relative] = std::to_string(st.st_mode & 0777) + " " +
                       std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return seen;
}

// Drops the files whose names mark them as a run's own, so that a folder can be compared while a
// failed run's leftovers may still lie in it.
std::map<std::string, std::string> WithoutRunFiles(std::map<std::string, std::string> seen) {
  for (auto it = seen.begin(); it != seen.end();) {
    // erase already returns the following element; stepping on after it as well would skip an
    // entry.
    it = IsRunFileName(fs::path(it->first).filename().string()) ? seen.erase(it) : ++it;
  }
  return seen;
}

class ReleaseRunTest : public ShellTest {
 protected:
  // Builds the old release in old_, then one resource for each kind of change that leads to the
  // new one, and last copies old_ to install_. NewRelease makes the same changes by hand, so an
  // entry added here needs its counterpart there.
  ReleaseRunTest() {
    env_.SetFreeBytes(1 << 30);
    old_.Write("Game.exe", "base");
    old_.Write("a.txt", "old a");
    old_.Write("gone.txt", "only in the old release");
    old_.Write("bin/tool", "a tool");
    old_.Write("lib/libz.so.1", "one");
    old_.Write("lib/libz.so.2", "two");
    fs::create_symlink("libz.so.1", old_.PathOf("lib/libz.so"));
    fs::create_symlink("a.txt", old_.PathOf("old.link"));
    fs::create_directory(old_.PathOf("empty-before"));
    resources_ = PatcherResources("Demo", "Game.exe",
                                  {{"A", MakeRecord("old a", "new a", "a.txt")}});
    Add(kNewFileType, "N1", EncodeNewFileEntry("docs\\guide\\new.txt", 8, 0600,
                                               NewFileDelta("new file")));
    // The size and CRC are those of the file to be removed: "only in the old release" is 23 bytes.
    // A file with other bytes under this name does not match the entry.
    Add(kRemovedFileType, "R1",
        EncodeRemovedFileEntry({"gone.txt", 23, ZlibCrc("only in the old release")}));
    Add(kModeType, "M1", EncodeModeEntry({"bin\\tool", 6, ZlibCrc("a tool"), 0644, 0755}));
    // a.txt changes its bytes and its mode: the mode is the new bytes'.
    Add(kModeType, "M2", EncodeModeEntry({"a.txt", 5, ZlibCrc("new a"), 0644, 0640}));
    // A link entry gives the path, the old target and the new one. L1 has both and is pointed
    // elsewhere, L2 has an empty new target and is removed, L3 has an empty old target and is
    // created. L3's target is relative to the link's own folder, so it reaches docs/guide/new.txt.
    Add(kLinkType, "L1", EncodeLinkEntry({"lib\\libz.so", "libz.so.1", "libz.so.2", 0}));
    Add(kLinkType, "L2", EncodeLinkEntry({"old.link", "a.txt", "", 0}));
    Add(kLinkType, "L3", EncodeLinkEntry({"docs\\latest", "", "guide/new.txt", 0}));
    Add(kFolderType, "F1", EncodeFolderEntry({"empty-before", FolderEntry::kRemove}));
    // The parent folder cache is not in the old release either, so the run has to make both
    // levels.
    Add(kFolderType, "F2", EncodeFolderEntry({"cache\\empty-after", FolderEntry::kCreate}));
    // Set before the copy, so that install_ starts with the old mode that entry M1 expects,
    // whatever mode Write gave the file.
    old_.SetMode("bin/tool", 0644);
    Copy(old_.path(), install_.path());
  }

  void Add(std::string_view type, const std::string& name, std::vector<uint8_t> bytes) {
    resources_.push_back({std::string(type), name, std::move(bytes)});
  }

  // Clears the target first, so that files added by an earlier run do not survive and the copy
  // meets no existing file. copy_symlinks keeps links as links instead of copying what they point
  // to.
  static void Copy(const std::string& from, const std::string& to) {
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }

  // The release the entries describe, made by hand.
  std::map<std::string, std::string> NewRelease() {
    TempFolder made;
    Copy(old_.path(), made.path());
    made.Write("a.txt", "new a");
    made.SetMode("a.txt", 0640);
    fs::remove(made.PathOf("gone.txt"));
    made.SetMode("bin/tool", 0755);
    // The old link has to go first: create_symlink fails when the path exists.
    fs::remove(made.PathOf("lib/libz.so"));
    fs::create_symlink("libz.so.2", made.PathOf("lib/libz.so"));
    fs::remove(made.PathOf("old.link"));
    made.Write("docs/guide/new.txt", "new file");
    made.SetMode("docs/guide/new.txt", 0600);
    fs::create_symlink("guide/new.txt", made.PathOf("docs/latest"));
    fs::remove(made.PathOf("empty-before"));
    fs::create_directories(made.PathOf("cache/empty-after"));
    return Snapshot(made.path());
  }

  // Runs the whole patch on install_ in the given mode. The MODE resource goes into a copy of
  // resources_, so a test can call this repeatedly, in different modes, and each image holds one
  // mode.
  RunOutcome Run(UpdateMode mode) {
    std::vector<PayloadResource> resources = resources_;
    resources.push_back({std::string(kUpdateModeType), "MODE", EncodeUpdateMode(mode)});
    Image(resources);
    ResourceReader reader(store_, log_);
    catalogue_ = ReadPatchCatalogue(reader);
    dialog_.AnswerBrowser(install_.path());
    return PatchRunThread(PatchRunContext{env_, dialog_, catalogue_, reader, log_});
  }

  // Picks the message boxes out of the recorded dialog calls. The record grows from run to run, so
  // a test that counts boxes after a second run calls ClearCalls before it.
  std::vector<std::string> Boxes() {
    std::vector<std::string> boxes;
    for (const std::string& call : dialog_.calls()) {
      if (call.rfind("box ", 0) == 0) boxes.push_back(call);
    }
    return boxes;
  }

  // Left as the constructor made it; tests restore install_ from it, and NewRelease starts from
  // it.
  TempFolder old_;
  TempFolder install_;
  std::vector<PayloadResource> resources_;
  PatchCatalogue catalogue_;
};

TEST_F(ReleaseRunTest, EitherModeTurnsTheOldReleaseIntoTheNewOne) {
  for (UpdateMode mode : {UpdateMode::kAllOrNothing, UpdateMode::kPerFile}) {
    Copy(old_.path(), install_.path());
    dialog_.ClearCalls();
    const RunOutcome outcome = Run(mode);
    // Run files are not filtered out here, so a staged file left behind would fail the comparison
    // too.
    EXPECT_EQ(Snapshot(install_.path()), NewRelease());
    EXPECT_EQ(outcome.counters.updated, 1);
    EXPECT_EQ(outcome.counters.failed, 0);
    EXPECT_EQ(outcome.counters.created, 1);
    EXPECT_EQ(outcome.counters.removed, 1);
    // The three links are the one pointed elsewhere, the one removed and the one created.
    EXPECT_EQ(outcome.counters.linked, 3);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0],
              "box information dialog \"Done\" \"Ok\t1/1\nSkip\t0 (0/0)\n"
              "New\t1\nRemoved\t1\nLinks\t3\n\"");
    // A run again finds everything done and changes nothing.
    const std::map<std::string, std::string> done = Snapshot(install_.path());
    const RunOutcome again = Run(mode);
    EXPECT_EQ(again.counters.failed, 0);
    // One record and nine entries are all found done, yet the count is 1: entries already in place
    // do not each add a skip.
    EXPECT_EQ(again.counters.skipped, 1);
    EXPECT_EQ(Snapshot(install_.path()), done);
  }
}

// All or nothing: one file of another version, and nothing changes; one
// at a time, everything else is updated.
TEST_F(ReleaseRunTest, AFolderOfAnotherVersionIsLeftExactlyAsItWas) {
  install_.Write("a.txt", "a edited by hand");
  const std::map<std::string, std::string> before = Snapshot(install_.path());
  const RunOutcome outcome = Run(UpdateMode::kAllOrNothing);
  EXPECT_EQ(Snapshot(install_.path()), before);
  EXPECT_EQ(outcome.counters.failed, 2);  // its record and its mode
  ASSERT_EQ(Boxes().size(), 1u);
  // Two failures, but a.txt is named once: the box lists files, not entries.
  EXPECT_EQ(Boxes()[0],
            "box warning dialog \"Done\" \"This folder does not hold the version this "
            "update is for; nothing was changed. Files that differ:\na.txt\"");
  EXPECT_NE(work_.Read("PatchReport.txt").find("CRC MISMATCH\nFILE: a.txt\n"),
            std::string::npos);

  dialog_.ClearCalls();
  // Starts from the same edited folder without a fresh copy, since the run before it changed
  // nothing.
  const RunOutcome per_file = Run(UpdateMode::kPerFile);
  EXPECT_EQ(per_file.counters.failed, 2);  // the record and its mode
  std::map<std::string, std::string> expected = NewRelease();
  // The saved state holds the mode as well as the bytes, so this also checks that the mode entry
  // did not touch the edited file.
  expected["a.txt"] = before.at("a.txt");  // its mode entry fails with it
  EXPECT_EQ(Snapshot(install_.path()), expected);
}

// A file the user changed that the new release drops is kept and named.
TEST_F(ReleaseRunTest, AChangedFileToRemoveIsKeptAndReported) {
  install_.Write("gone.txt", "changed by the user");
  const RunOutcome outcome = Run(UpdateMode::kAllOrNothing);
  EXPECT_EQ(outcome.counters.failed, 0);
  // A changed file due for removal counts as skipped, not failed, so unlike a changed a.txt it
  // does not stop an all-or-nothing run.
  EXPECT_EQ(outcome.counters.skipped, 1);
  EXPECT_EQ(install_.Read("gone.txt"), "changed by the user");
  EXPECT_NE(work_.Read("PatchReport.txt").find("FILE: gone.txt\n"), std::string::npos);
}

// Every platform call from the staging on failed in turn, once: a failure
// while staging changes nothing; one in the commit leaves every entry old
// or new; either way a run again ends with the new release and nothing of
// the run's own left behind.
TEST_F(ReleaseRunTest, AFailureWhileStagingChangesNothingAndARunAgainFinishes) {
  const std::map<std::string, std::string> before = Snapshot(install_.path());
  const std::map<std::string, std::string> after = NewRelease();
  // The recording run and each faulted run draw the same numbers, so that a call recorded here can
  // be met again at the same point there.
  env_.SetRandomNumbers({1, 2, 3, 4, 5, 6, 7, 8});
  env_.ClearCalls();
  Run(UpdateMode::kAllOrNothing);
  const std::vector<EnvCall> calls = env_.FallibleCalls();
  // The first file created in the install folder marks the start of staging. If there were none,
  // first would equal calls.size(), the loop would not run, and the check on points at the end
  // would fail.
  const size_t first = std::find_if(calls.begin(), calls.end(), [](const EnvCall& c) {
                         return c.op == EnvOp::kCreateInFolder;
                       }) - calls.begin();
  const auto is_staging = [](EnvOp op) {
    return op == EnvOp::kAppend || op == EnvOp::kSyncFile || op == EnvOp::kCreateInFolder ||
           op == EnvOp::kCopyPermissions;
  };
  int points = 0;
  for (size_t k = first; k < calls.size(); ++k) {
    for (const SweptFault& swept : FaultsAt(calls, k)) {
      // Faults that would keep firing are passed over, so that a single call fails and the run's
      // handling of it finds a working platform.
      if (!swept.fault.once) continue;
      const std::string what = swept.label + " at " + calls[k].name;
      Copy(old_.path(), install_.path());
      env_.ClearFaults();
      env_.SetRandomNumbers({1, 2, 3, 4, 5, 6, 7, 8});
      env_.InjectFault(swept.fault);
      const RunOutcome outcome = Run(UpdateMode::kAllOrNothing);
      const std::map<std::string, std::string> now = WithoutRunFiles(Snapshot(install_.path()));
      // Some failed calls do not fail the run; it must then have reached the new release in full.
      // A failure in the commit meets neither branch and is held to the check of each path below.
      if (outcome.counters.failed == 0) {
        EXPECT_EQ(now, after) << what;
      } else if (is_staging(calls[k].op)) {
        EXPECT_EQ(now, before) << what;
      }
      for (const auto& [path, state] : now) {
        // State is mode and bytes together, so a.txt with its new bytes but without mode 0640
        // matches neither release and fails.
        const bool old_or_new = (before.count(path) && before.at(path) == state) ||
                                (after.count(path) && after.at(path) == state);
        EXPECT_TRUE(old_or_new) << what << ": " << path << " = " << state << " after: " << (after.count(path) ? after.at(path) : std::string("none"));
      }
      env_.ClearFaults();
      // Goes on from whatever the faulted run left, with no fresh copy. The snapshot after it is
      // unfiltered, so this run must also clear away the leftovers.
      Run(UpdateMode::kAllOrNothing);
      EXPECT_EQ(Snapshot(install_.path()), after) << what;
      ++points;
    }
  }
  EXPECT_GT(points, 20);
}

// Each case adds one bad entry to the otherwise good release, and that one entry must keep all the
// good ones from being applied.
TEST_F(ReleaseRunTest, HostileEntriesAreRefusedBeforeAnythingChanges) {
  struct {
    const char* name;
    std::string_view type;
    std::vector<uint8_t> bytes;
  } const cases[] = {
      {"a link to an absolute path", kLinkType, EncodeLinkEntry({"etc", "", "/etc", 0})},
      {"a new file climbing out", kNewFileType,
       EncodeNewFileEntry("..\\outside.txt", 1, 0644, NewFileDelta("x"))},
      {"a removal of a folder", kRemovedFileType, EncodeRemovedFileEntry({"bin", 0, 0})},
      {"a cut entry", kModeType, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    // Restored at the end of each case; otherwise a later case could pass because of an earlier
    // case's entry.
    const std::vector<PayloadResource> kept = resources_;
    Add(c.type, "ZZ", c.bytes);
    Copy(old_.path(), install_.path());
    const std::map<std::string, std::string> before = Snapshot(install_.path());
    const RunOutcome outcome = Run(UpdateMode::kAllOrNothing);
    EXPECT_EQ(Snapshot(install_.path()), before) << c.name;
    EXPECT_GT(outcome.counters.failed, 0) << c.name;
    // The snapshot covers just the install folder, so a file written beside it needs a check of
    // its own.
    EXPECT_FALSE(fs::exists(fs::path(install_.path()).parent_path() / "outside.txt"));
    resources_ = kept;
  }
}

}  // namespace
}  // namespace deltaup
