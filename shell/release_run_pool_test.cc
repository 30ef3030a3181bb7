// All-or-nothing runs over a tree of records with one thread and with a
// pool of them: the same report, counts and files either way.
#include <filesystem>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "delta/delta.h"
#include "engine/release_entries.h"
#include "engine/run_file_names.h"
#include "shell/patch_run.h"
#include "shell/report_log.h"
#include "shell/shell_testutil.h"

namespace deltaup {
namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 4;
constexpr int kFilesEach = 6;

std::string OldBytes(int folder, int file) {
  std::string bytes;
  for (int i = 0; bytes.size() < 3000; ++i) {
    bytes += "line " + std::to_string(i * 7 + folder * 31 + file) + " of the old release\n";
  }
  return bytes;
}

std::string NewBytes(int folder, int file) {
  std::string bytes = OldBytes(folder, file);
  bytes.insert(bytes.size() / 3, "a change in file " + std::to_string(file) + "\n");
  return bytes + "the new end\n";
}

std::string PathOf(int folder, int file) {
  return "d" + std::to_string(folder) + "/f" + std::to_string(file) + ".bin";
}

struct RunSeen {
  std::string report;
  std::map<std::string, std::string> files;  // the run's own files left out
  RunCounters counters;
  std::set<std::string> left;  // the run's own files found after it (fresh names each run)
  bool operator==(const RunSeen& other) const {
    return report == other.report && files == other.files && left.size() == other.left.size() &&
           counters.updated == other.counters.updated &&
           counters.skipped == other.counters.skipped &&
           counters.failed == other.counters.failed &&
           counters.created == other.counters.created;
  }
};

class ReleaseRunPoolTest : public ShellTest {
 protected:
  ReleaseRunPoolTest() {
    env_.SetFreeBytes(1 << 30);
    std::map<std::string, std::vector<uint8_t>> records;
    for (int folder = 0; folder < kFolders; ++folder) {
      for (int file = 0; file < kFilesEach; ++file) {
        std::string path = PathOf(folder, file);
        records["R" + std::to_string(folder) + std::to_string(file)] =
            MakeRecord(OldBytes(folder, file), NewBytes(folder, file),
                       "d" + std::to_string(folder) + "\\f" + std::to_string(file) + ".bin");
      }
    }
    std::vector<PayloadResource> resources = PatcherResources("Demo", "Game.exe", records);
    // New files, two of them in one folder that neither finds made.
    for (int file = 0; file < 3; ++file) {
      const std::string path = file < 2 ? "new\\sub\\n" + std::to_string(file) : "d0\\n2";
      const std::string bytes = NewBytes(9, file);
      resources.push_back({std::string(kNewFileType), "N" + std::to_string(file),
                           EncodeNewFileEntry(path, uint32_t(bytes.size()), 0644,
                                              NewFileDelta(bytes))});
    }
    resources.push_back(
        {std::string(kUpdateModeType), "MODE", EncodeUpdateMode(UpdateMode::kAllOrNothing)});
    Image(resources);
  }

  // The old release, with the files of already_new in their new version.
  void Install(const std::set<std::string>& already_new = {}) {
    install_.RemoveAll("");
    install_.Write("Game.exe", "base");
    for (int folder = 0; folder < kFolders; ++folder) {
      for (int file = 0; file < kFilesEach; ++file) {
        const std::string path = PathOf(folder, file);
        install_.Write(path, already_new.count(path) ? NewBytes(folder, file)
                                                     : OldBytes(folder, file));
      }
    }
  }

  RunSeen Run(Env& env) {
    fs::remove(work_.PathOf(kReportFileName));
    ResourceReader reader(store_, log_);
    const PatchCatalogue catalogue = ReadPatchCatalogue(reader);
    dialog_.AnswerBrowser(install_.path());
    const RunOutcome outcome =
        PatchRunThread(PatchRunContext{env, dialog_, catalogue, reader, log_});
    std::map<std::string, std::string> files = install_.Contents();
    std::set<std::string> left;
    for (auto it = files.begin(); it != files.end();) {
      const bool run_file = IsRunFileName(fs::path(it->first).filename().string());
      if (run_file) left.insert(it->first);
      it = run_file ? files.erase(it) : ++it;
    }
    return RunSeen{work_.Read(kReportFileName), files, outcome.counters, left};
  }

  // The run with one thread, with eight, and (unless faults are injected)
  // on the real Env with what the machine has: the first's result, after
  // checking the others match it.
  RunSeen RunOnEveryPoolSize(const std::function<void()>& prepare, bool real_env = true) {
    prepare();
    env_.SetProcessorCount(1);
    const RunSeen one = Run(env_);
    for (int workers : {8, 0}) {
      if (workers == 0 && !real_env) break;
      prepare();
      env_.SetProcessorCount(workers);
      const RunSeen pooled = workers == 0 ? Run(linux_env_) : Run(env_);
      EXPECT_TRUE(pooled == one) << workers << " threads:\n" << pooled.report
                                 << "\none thread:\n" << one.report;
    }
    return one;
  }

  // Every file as Install left it, but for one written over since.
  void ExpectOldRelease(const RunSeen& seen, const std::string& label,
                        const std::string& written = "") {
    for (int folder = 0; folder < kFolders; ++folder) {
      for (int file = 0; file < kFilesEach; ++file) {
        const std::string path = PathOf(folder, file);
        if (path != written && seen.files.at(path) != OldBytes(folder, file)) {
          ADD_FAILURE() << label << ": " << path << " changed";
        }
      }
    }
    EXPECT_EQ(seen.files.count("d0/n2"), 0u) << label;
    EXPECT_FALSE(fs::exists(install_.PathOf("new"))) << label;
    EXPECT_TRUE(seen.left.empty()) << label << ": " << *seen.left.begin();
  }

  TempFolder install_;
};

TEST_F(ReleaseRunPoolTest, ATreeIsUpdatedAlikeOnOneThreadAndOnMany) {
  const RunSeen seen = RunOnEveryPoolSize([&] { Install({"d1/f2.bin", "d3/f5.bin"}); });
  EXPECT_EQ(seen.counters.updated, kFolders * kFilesEach - 2);
  EXPECT_EQ(seen.counters.skipped, 2);
  EXPECT_EQ(seen.counters.failed, 0);
  for (int folder = 0; folder < kFolders; ++folder) {
    for (int file = 0; file < kFilesEach; ++file) {
      EXPECT_EQ(seen.files.at(PathOf(folder, file)), NewBytes(folder, file));
    }
  }
  EXPECT_EQ(seen.counters.created, 3);
  EXPECT_EQ(seen.files.at("new/sub/n1"), NewBytes(9, 1));
  EXPECT_NE(seen.report.find("FILE: d1\\f2.bin\n"), std::string::npos);
}

// A file that cannot be read in the check, or a new version that cannot
// be made in the staging, in the middle of the tree: nothing changes, and
// the report names what one thread names.
TEST_F(ReleaseRunPoolTest, AFailureInThePoolChangesNothingAndIsReportedAsOneThreadReportsIt) {
  struct Case {
    EnvOp op;
    std::string name_part;
    std::string reported;
  };
  for (const Case& c : {Case{EnvOp::kOpenInFolder, "d2/f3.bin", "FILE: d2\\f3.bin\n"},
                        Case{EnvOp::kCreateInFolder, "/d2/.", "FILE: d2\\f0.bin\n"},
                        Case{EnvOp::kSyncFile, "/d1/.", "FILE: d1\\f0.bin\n"}}) {
    const RunSeen seen = RunOnEveryPoolSize([&] {
      Install();
      env_.ClearFaults();
      env_.FailCalls(c.op, Status(Status::kIoError, 5), c.name_part);
    }, false);
    env_.ClearFaults();
    EXPECT_EQ(seen.counters.updated, 0) << EnvOpName(c.op);
    EXPECT_EQ(seen.counters.failed, 1) << EnvOpName(c.op);
    ExpectOldRelease(seen, EnvOpName(c.op));
    EXPECT_NE(seen.report.find(c.reported), std::string::npos) << seen.report;
  }
}

// The check stages what it finds to do while it checks the rest; a file of
// another version found last, a stop request in the check, or a disk
// without room for what is to do: what was staged goes, nothing changes,
// and the report is one thread's.
TEST_F(ReleaseRunPoolTest, WhatTheCheckStagedGoesWhenTheRunCannotGoOn) {
  struct Case {
    std::string label;
    std::function<void()> prepare;
    int failed;
    std::string reported;
  };
  const std::string last = PathOf(kFolders - 1, kFilesEach - 1);
  const Case cases[] = {
      {"another version", [&] { install_.Write(last, "bytes of another release"); }, 1,
       "FILE: d3\\f5.bin\n"},
      {"stop request",
       [&] { env_.RunBefore(EnvOp::kOpenInFolder, last, [&] { env_.SetStopRequest(15); }); }, 0,
       ""},
      {"no room", [&] { env_.SetFreeBytes(1000); }, kFolders * kFilesEach + 3, "FILE: d0\\n2\n"},
  };
  for (const Case& c : cases) {
    const RunSeen seen = RunOnEveryPoolSize([&] {
      Install();
      env_.ClearFaults();
      env_.SetStopRequest(0);
      env_.SetFreeBytes(1 << 30);
      c.prepare();
    }, false);
    EXPECT_EQ(seen.counters.updated, 0) << c.label;
    EXPECT_EQ(seen.counters.failed, c.failed) << c.label;
    ExpectOldRelease(seen, c.label, last);
    EXPECT_NE(seen.report.find(c.reported), std::string::npos) << c.label << seen.report;
  }
  env_.SetStopRequest(0);
  env_.SetFreeBytes(1 << 30);
}

// Room for what is to do, though not for every file: the run goes on, as
// it would with nothing staged during the check.
TEST_F(ReleaseRunPoolTest, RoomForWhatIsToDoIsEnough) {
  std::set<std::string> already_new;
  for (int folder = 0; folder < kFolders; ++folder) {
    for (int file = 0; file < kFilesEach; ++file) already_new.insert(PathOf(folder, file));
  }
  already_new.erase(PathOf(0, 0));
  const RunSeen seen = RunOnEveryPoolSize([&] {
    Install(already_new);
    env_.SetFreeBytes(40000);  // the four to do take about 20 KB, all of them 120 KB
  }, false);
  env_.SetFreeBytes(1 << 30);
  EXPECT_EQ(seen.counters.failed, 0);
  EXPECT_EQ(seen.counters.updated, 1);
  EXPECT_EQ(seen.counters.created, 3);
  EXPECT_EQ(seen.files.at(PathOf(0, 0)), NewBytes(0, 0));
  EXPECT_TRUE(seen.left.empty());
}

// Renames failing at the commit, where the records' renames run at once:
// the failed files stay old, the others are new, and the report and the
// counts are those of one thread, which renames in order.
TEST_F(ReleaseRunPoolTest, RenamesFailingAmongConcurrentOnesAreReportedAsInOrder) {
  struct Case {
    std::string name_part;
    int failing;
    std::string reported;
  };
  for (const Case& c : {Case{"d2/f3.bin", 1, "FILE: d2\\f3.bin\n"},
                        Case{"/d1/f", kFilesEach, "FILE: d1\\f0.bin\n"}}) {
    const RunSeen seen = RunOnEveryPoolSize([&] {
      Install();
      env_.ClearFaults();
      env_.FailCalls(EnvOp::kRenameInFolder, Status(Status::kIoError, 5), c.name_part);
    }, false);
    env_.ClearFaults();
    EXPECT_EQ(seen.counters.failed, c.failing) << c.name_part;
    EXPECT_EQ(seen.counters.updated, kFolders * kFilesEach - c.failing) << c.name_part;
    for (int folder = 0; folder < kFolders; ++folder) {
      for (int file = 0; file < kFilesEach; ++file) {
        const std::string path = PathOf(folder, file);
        const bool failed = ("/" + path).find(c.name_part) != std::string::npos;
        EXPECT_EQ(seen.files.at(path), failed ? OldBytes(folder, file) : NewBytes(folder, file))
            << path;
      }
    }
    EXPECT_NE(seen.report.find(c.reported), std::string::npos) << seen.report;
    EXPECT_TRUE(seen.left.empty()) << c.name_part;
  }
}

// The commit syncs a folder once for all the changes of one kind in it:
// d0 once for its records and once for the new file beside them, new/sub
// once for its two new files.
TEST_F(ReleaseRunPoolTest, AFolderIsSyncedOnceForTheChangesOfEachKind) {
  for (int workers : {1, 8}) {
    Install();
    env_.SetProcessorCount(workers);
    env_.ClearCalls();
    const RunSeen seen = Run(env_);
    EXPECT_EQ(seen.counters.created, 3);
    std::map<std::string, int> syncs;
    for (const EnvCall& call : env_.Calls()) {
      if (call.op == EnvOp::kSyncFolder) ++syncs[call.name];
    }
    EXPECT_EQ(syncs[install_.path() + "/new/sub"], 1) << workers;
    EXPECT_EQ(syncs[install_.path() + "/d0"], 2) << workers;
    EXPECT_EQ(syncs[install_.path() + "/d1"], 1) << workers;
  }
}

}  // namespace
}  // namespace deltaup
