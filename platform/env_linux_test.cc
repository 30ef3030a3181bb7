/*
 * Checks LinuxEnv against the running system rather than a double: real files and links,
 * file-system figures, environment variables, thread priorities and the processor mask. The file
 * tests lay out a scene through the temporary folder, make the call through the Env, and read the
 * outcome back through the folder, so that a wrong result is not hidden by the code that produced
 * it. Locale variables and the processor mask would outlast the test that changes them: the
 * fixture puts back the variables, and the processor test restores the mask itself.
 */
#include "platform/env_linux.h"

#include <errno.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "platform/scoped_variable_testutil.h"
#include "platform/temp_folder.h"

namespace deltaup {
namespace {

class LinuxEnvTest : public ::testing::Test {
 protected:
  std::string ReadAll(const std::string& name) {
    std::unique_ptr<SequentialFile> file;
    EXPECT_TRUE(env_.NewSequentialFile(name, &file).ok());
    std::string bytes;
    uint8_t buffer[3];
    size_t got = 0;
    while (file->Read(buffer, sizeof buffer, &got).ok() && got > 0) {
      bytes.append(reinterpret_cast<char*>(buffer), got);
    }
    return bytes;
  }

  // Gives the first failure of open, Append and Close. Close is called even after a failed Append,
  // but the Append's error is then the one returned.
  Status WriteAll(const std::string& name, const std::string& bytes) {
    std::unique_ptr<WritableFile> file;
    Status status = env_.NewWritableFile(name, &file);
    if (!status.ok()) return status;
    status = file->Append(reinterpret_cast<const uint8_t*>(bytes.data()),
                          bytes.size());
    Status closed = file->Close();
    return status.ok() ? closed : status;
  }

  // Put back after each test: LocaleName's test sets them.
  ScopedVariable lc_all_{"LC_ALL"};
  ScopedVariable lc_messages_{"LC_MESSAGES"};
  ScopedVariable lang_{"LANG"};
  LinuxEnv env_;
  TempFolder dir_;
};

// NewWritableFile asks for truncation and O_NOFOLLOW in one open. Reading the victim afterwards
// matters as much as the failed status: without O_NOFOLLOW the open alone would empty the file
// behind the link.
TEST_F(LinuxEnvTest, WritableFileDoesNotFollowALink) {
  dir_.Write("victim", "keep");
  ASSERT_EQ(0, symlink(dir_.PathOf("victim").c_str(),
                       dir_.PathOf("Patch.Tmp").c_str()));
  EXPECT_FALSE(WriteAll(dir_.PathOf("Patch.Tmp"), "evil").ok());
  EXPECT_EQ("keep", dir_.Read("victim"));
}

// A FIFO would stall an open until its other end comes (for ever, if
// nobody comes); a folder would fail later, or take a write's bytes.
TEST_F(LinuxEnvTest, OpensGiveOutRegularFilesOnly) {
  ASSERT_EQ(0, mkfifo(dir_.PathOf("fifo").c_str(), 0666));
  dir_.Write("folder/inside", "x");
  dir_.Write("target", "old");
  for (const char* name : {"fifo", "folder"}) {
    const std::string path = dir_.PathOf(name);
    std::unique_ptr<SequentialFile> reading;
    EXPECT_FALSE(env_.NewSequentialFile(path, &reading).ok()) << name;
    std::unique_ptr<WritableFile> writing;
    EXPECT_FALSE(env_.NewWritableFile(path, &writing).ok()) << name;
    EXPECT_FALSE(env_.NewLockedAppendFile(path, &writing).ok()) << name;
    // ReplaceFile opens its source as a regular file before it renames, so the target must still
    // hold its old bytes after both rounds.
    EXPECT_FALSE(env_.ReplaceFile(path, dir_.PathOf("target")).ok()) << name;
  }
  EXPECT_EQ("old", dir_.Read("target"));
  EXPECT_EQ("x", dir_.Read("folder/inside"));
}

// The descriptors of this process that name a removed file.
int RemovedFilesHeld() {
  int held = 0;
  for (int fd = 0; fd < 1024; ++fd) {
    char target[4096];
    // The kernel adds " (deleted)" to this link's text once the open file has lost its name. A
    // number with no open descriptor makes readlink fail and is passed over.
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    // readlink writes no terminating zero, so the string is built from the length it returned.
    if (n > 0 && std::string(target, n).find(" (deleted)") != std::string::npos) ++held;
  }
  return held;
}

// A rename that holds what it replaced keeps the old file until the hold
// goes; with nothing at the name, or a failed rename, nothing is held.
TEST_F(LinuxEnvTest, ARenameHoldsTheFileItReplacesUntilLetGo) {
  dir_.Write("target", "old");
  dir_.Write("staged", "new");
  dir_.Write("other", "other");
  std::unique_ptr<Folder> folder;
  ASSERT_TRUE(env_.OpenFolder(dir_.path(), "", &folder).ok());
  // Counted after the folder is opened and used only as a baseline, so removed files the process
  // already holds do not matter.
  const int before = RemovedFilesHeld();
  std::unique_ptr<ReplacedFile> replaced;
  ASSERT_TRUE(folder->RenameHoldingReplaced("staged", "target", &replaced).ok());
  EXPECT_EQ("new", dir_.Read("target"));
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(RemovedFilesHeld(), before + 1);
  replaced.reset();
  EXPECT_EQ(RemovedFilesHeld(), before);

  ASSERT_TRUE(folder->RenameHoldingReplaced("other", "fresh", &replaced).ok());
  EXPECT_EQ(replaced, nullptr);
  EXPECT_EQ("other", dir_.Read("fresh"));
  // The source does not exist, so the rename fails; the target must keep its bytes and no
  // descriptor may be left over from the attempt.
  EXPECT_FALSE(folder->RenameHoldingReplaced("missing", "target", &replaced).ok());
  EXPECT_EQ(replaced, nullptr);
  EXPECT_EQ("new", dir_.Read("target"));
  EXPECT_EQ(RemovedFilesHeld(), before);
}

// IsSymbolicLink uses lstat, which follows links among the folders but not at the last component.
// So "moved/file" passes through a link and is still no link, while "dangling" is one although its
// target is missing.
TEST_F(LinuxEnvTest, TellsASymbolicLinkAtTheNameOnly) {
  dir_.Write("real/file", "x");
  ASSERT_EQ(0, symlink(dir_.PathOf("real").c_str(), dir_.PathOf("moved").c_str()));
  ASSERT_EQ(0, symlink(dir_.PathOf("real/file").c_str(), dir_.PathOf("link").c_str()));
  ASSERT_EQ(0, symlink(dir_.PathOf("none").c_str(), dir_.PathOf("dangling").c_str()));
  struct {
    const char* name;
    bool is_link;
  } const cases[] = {
      {"real/file", false}, {"moved/file", false}, {"moved", true},
      {"link", true},       {"dangling", true},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected answer, so a call that succeeds without setting it is
    // caught.
    bool is_link = !c.is_link;
    EXPECT_TRUE(env_.IsSymbolicLink(dir_.PathOf(c.name), &is_link).ok()) << c.name;
    EXPECT_EQ(c.is_link, is_link) << c.name;
  }
  bool is_link = false;
  EXPECT_EQ(Status::kNotFound,
            env_.IsSymbolicLink(dir_.PathOf("none"), &is_link).code());
}

// LocateFile tries the path as given, then lists one folder per component. "data/SUB/A.bin" is not
// there as written, so it is matched as "Data", "Sub" and "a.BIN". "twin" fits both "Twin" and
// "TWIN" with neither exact, hence kAmbiguous. For "data/sub/a.bin/deeper" the walk reaches a
// file, which cannot be listed as a folder, and that is reported as kNotFound.
TEST_F(LinuxEnvTest, LocatesComponentsWithoutRegardToCase) {
  dir_.Write("Data/Sub/a.BIN", "1");
  dir_.Write("Twin/x", "2");
  dir_.Write("TWIN/x", "3");
  dir_.Write("pair/File", "4");
  dir_.Write("pair/FILE", "5");
  dir_.Write("pair/file", "6");
  struct {
    const char* relative;
    Status::Code code;
    const char* found;
  } const cases[] = {
      {"Data/Sub/a.BIN", Status::kOk, "Data/Sub/a.BIN"},
      {"data/SUB/A.bin", Status::kOk, "Data/Sub/a.BIN"},
      {"twin/x", Status::kAmbiguous, ""},
      {"pair/fILE", Status::kAmbiguous, ""},
      {"PAIR/file", Status::kOk, "pair/file"},  // the exact name wins
      {"data/missing", Status::kNotFound, ""},
      {"data/sub/a.bin/deeper", Status::kNotFound, ""},
  };
  for (const auto& c : cases) {
    std::string found;
    Status status = env_.LocateFile(dir_.path(), c.relative, &found);
    EXPECT_EQ(c.code, status.code()) << c.relative;
    if (c.code == Status::kOk) {
      EXPECT_EQ(dir_.PathOf(c.found), found) << c.relative;
    }
  }
}

// What the user may still write there: the blocks free to an unprivileged
// user (not those kept for root), in fragment-size units.
std::optional<uint64_t> BytesAvailableToTheUser(const std::string& folder) {
  struct statvfs vfs;
  if (statvfs(folder.c_str(), &vfs) != 0) return std::nullopt;
  return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

TEST_F(LinuxEnvTest, FreeBytesOfTheFolder) {
  // The temporary folder's disk, and a file system in memory where there is
  // one: each folder's own figure.
  for (const std::string& folder : {dir_.path(), std::string("/dev/shm")}) {
    // A folder statvfs cannot answer for, such as a missing /dev/shm, is left out instead of
    // failing the test.
    if (!BytesAvailableToTheUser(folder)) continue;
    uint64_t bytes = 0;
    // Other programs write to the same disk: compared when statvfs says the
    // same before and after the call.
    std::optional<uint64_t> before, after;
    // Runs at least once, as before starts empty, and stops at the first try whose two readings
    // agree; bytes was then taken between equal figures. After 50 restless tries the assertion
    // below fails rather than comparing unrelated numbers.
    for (int attempt = 0; attempt < 50 && (!before || before != after); ++attempt) {
      before = BytesAvailableToTheUser(folder);
      ASSERT_TRUE(env_.GetFreeBytes(folder, &bytes).ok()) << folder;
      after = BytesAvailableToTheUser(folder);
    }
    ASSERT_TRUE(before && before == after) << folder << ": the free space never held still";
    EXPECT_EQ(*before, bytes) << folder;
  }
  uint64_t bytes = 0;
  EXPECT_EQ(Status::kNotFound,
            env_.GetFreeBytes(dir_.PathOf("none"), &bytes).code());
}

// ClearReadOnly adds only the owner's write bit: 0555 | 0200 is 0755, so group and others still
// cannot write.
TEST_F(LinuxEnvTest, ReadOnlyIsTheMissingOwnerWriteBit) {
  dir_.Write("tool", "x");
  dir_.SetMode("tool", 0555);
  bool read_only = false;
  ASSERT_TRUE(env_.IsReadOnly(dir_.PathOf("tool"), &read_only).ok());
  EXPECT_TRUE(read_only);
  ASSERT_TRUE(env_.ClearReadOnly(dir_.PathOf("tool")).ok());
  EXPECT_EQ(0755, dir_.Mode("tool"));
  ASSERT_TRUE(env_.IsReadOnly(dir_.PathOf("tool"), &read_only).ok());
  EXPECT_FALSE(read_only);
}

// The target's mode is put on the new file before the rename, masked with 0777: 04751 becomes
// 0751, and the new file's own 0644 is lost. The single entry expected in the folder also shows
// that the staged name is gone.
TEST_F(LinuxEnvTest, ReplaceKeepsTheTargetsPermissions) {
  dir_.Write("bin/tool", "old");
  dir_.SetMode("bin/tool", 04751);
  dir_.Write("bin/tool.Patch", "new");
  dir_.SetMode("bin/tool.Patch", 0644);
  ASSERT_TRUE(
      env_.ReplaceFile(dir_.PathOf("bin/tool.Patch"), dir_.PathOf("bin/tool"))
          .ok());
  EXPECT_EQ((std::map<std::string, std::string>{{"bin/tool", "new"}}),
            dir_.Contents());
  EXPECT_EQ(0751, dir_.Mode("bin/tool"));  // set-user bit dropped
}

// rename does not follow a link, so without the refusal the link itself would take the target's
// place.
TEST_F(LinuxEnvTest, ReplaceRefusesALinkAndMissingFiles) {
  dir_.Write("target", "old");
  dir_.Write("elsewhere", "planted");
  ASSERT_EQ(0, symlink(dir_.PathOf("elsewhere").c_str(),
                       dir_.PathOf("target.Patch").c_str()));
  EXPECT_FALSE(
      env_.ReplaceFile(dir_.PathOf("target.Patch"), dir_.PathOf("target"))
          .ok());
  EXPECT_EQ("old", dir_.Read("target"));
  EXPECT_EQ(Status::kNotFound,
            env_.ReplaceFile(dir_.PathOf("none"), dir_.PathOf("target"))
                .code());
}

// A variable set to an empty string counts as unset: in the second row LC_ALL is "" and
// LC_MESSAGES decides. A null in the table means the variable is removed.
TEST_F(LinuxEnvTest, LocaleNameTakesTheFirstSetVariable) {
  struct {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    const char* name;
  } const cases[] = {
      {"fr_FR", "de_DE", "es_ES", "fr_FR"},
      {"", "de_DE.UTF-8", "es_ES", "de_DE.UTF-8"},
      {nullptr, nullptr, "pt_BR", "pt_BR"},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    const char* values[] = {c.lc_all, c.lc_messages, c.lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i]) {
        setenv(names[i], values[i], 1);
      } else {
        unsetenv(names[i]);
      }
    }
    EXPECT_EQ(c.name, env_.LocaleName());
  }
}

struct ThreadScheduling {
  int nice;
  int policy;
};

// As seen from inside the started thread.
ThreadScheduling SchedulingOfAThreadStarted(LinuxEnv& env, ThreadPriority priority) {
  std::promise<ThreadScheduling> seen;
  env.StartDetachedThread(
      [&seen] {
        // -1 is a valid nice value as well as getpriority's error result, so only errno tells them
        // apart. The -100 stored on failure lies outside the range of -20 to 19.
        errno = 0;
        int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        if (errno != 0) nice = -100;
        seen.set_value({nice, sched_getscheduler(0)});
      },
      priority);
  // The thread is detached and holds a reference to the local promise, so the function must wait
  // here for the value before it returns.
  return seen.get_future().get();
}

TEST_F(LinuxEnvTest, DetachedThreadRunsAtThePriorityAskedFor) {
  errno = 0;
  const int own_nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  ASSERT_EQ(0, errno);
  // 19 is the highest nice value; from there a lowered priority could not be seen.
  if (own_nice >= 19) GTEST_SKIP() << "already at the lowest priority";

  ThreadScheduling normal = SchedulingOfAThreadStarted(env_, ThreadPriority::kNormal);
  EXPECT_EQ(own_nice, normal.nice);
  EXPECT_EQ(SCHED_OTHER, normal.policy);

  ThreadScheduling lower = SchedulingOfAThreadStarted(env_, ThreadPriority::kBelowNormal);
  // LinuxEnv adds 5 and the system caps the result at 19: 0 becomes 5, but 17 becomes 19. The test
  // therefore checks a range, not an exact step.
  EXPECT_GT(lower.nice, own_nice) << "the thread's priority was not lowered";
  EXPECT_LE(lower.nice, 19);
  // A lower nice value, not a real-time or idle class of its own.
  EXPECT_EQ(SCHED_OTHER, lower.policy);

  // The starting thread keeps its own priority.
  EXPECT_EQ(own_nice, getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())));
}

TEST_F(LinuxEnvTest, LastSystemErrorAndItsText) {
  env_.SetLastSystemError(ENOSPC);
  // errno is read straight after it is set, since later library calls may change it.
  EXPECT_EQ(ENOSPC, errno);
  EXPECT_FALSE(env_.ErrorText(ENOSPC).empty());
  UtcTime now = env_.NowUtc();
  // The C library counts years from 1900 and months from 0, so 2024 arrives as 124 and January as
  // 0; these bounds catch a missing offset.
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
}

// The processors the process may use, as taskset limits them, and work
// run on that many threads at once, the caller's among them.
TEST(LinuxEnvThreadsTest, CountsTheAllowedProcessorsAndRunsWorkOnThreadsOfItsOwn) {
  LinuxEnv env;
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(env.ProcessorCount(), CPU_COUNT(&before));
  cpu_set_t one;
  // Narrows the mask to the first processor already allowed, because one outside the allowed set
  // could be refused.
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(env.ProcessorCount(), 1);
  // Restored before any thread is started, as new threads inherit the mask of their creator.
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);

  constexpr int kThreads = 5;
  std::mutex mutex;
  std::vector<int> ran;
  std::set<pid_t> threads;
  const pid_t caller = gettid();
  bool caller_ran_zero = false;
  env.RunOnThreads(kThreads, [&](int index) {
    // The calls run at the same time and share the vector and the set. After RunOnThreads returns,
    // every call has ended and the results are read without the lock.
    std::lock_guard<std::mutex> hold(mutex);
    ran.push_back(index);
    threads.insert(gettid());
    if (index == 0) caller_ran_zero = gettid() == caller;
  });
  // The threads take the lock in no fixed order, so the indexes are sorted before comparing.
  // Together with five distinct thread ids, this shows that each index ran once and no thread took
  // two.
  std::sort(ran.begin(), ran.end());
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(threads.size(), size_t{kThreads});
  EXPECT_TRUE(caller_ran_zero);
}

}  // namespace
}  // namespace deltaup
