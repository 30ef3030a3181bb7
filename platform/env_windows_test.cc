#include "platform/env_windows.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "platform/locale_windows.h"
#include "platform/temp_folder.h"
#include "platform/wide_text_windows.h"
#include "platform/windows_headers.h"

namespace deltaup {
namespace {

class WindowsEnvTest : public ::testing::Test {
 protected:
  std::string ReadAll(const std::string& name) {
    std::unique_ptr<SequentialFile> file;
    EXPECT_TRUE(env_.NewSequentialFile(name, &file).ok()) << name;
    std::string bytes;
    uint8_t buffer[3];
    size_t got = 0;
    while (file && file->Read(buffer, sizeof buffer, &got).ok() && got > 0) {
      bytes.append(reinterpret_cast<char*>(buffer), got);
    }
    return bytes;
  }

  Status WriteAll(const std::string& name, const std::string& bytes) {
    std::unique_ptr<WritableFile> file;
    Status status = env_.NewWritableFile(name, &file);
    if (!status.ok()) return status;
    status = file->Append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    Status closed = file->Close();
    return status.ok() ? closed : status;
  }

  WindowsEnv env_;
  TempFolder dir_;
};

// Names are UTF-8 inside the program: a folder of any script works for
// every call that takes a name.
TEST_F(WindowsEnvTest, FilesInFoldersOfAnyScript) {
  for (const std::string folder : {"plain", "Donn\xC3\xA9" "es", "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0"}) {
    SCOPED_TRACE(folder);
    dir_.Write(folder + "/keep", "");
    const std::string name = dir_.PathOf(folder + "/f.bin");
    dir_.Write(folder + "/f.bin", "a much longer old content");
    ASSERT_TRUE(WriteAll(name, std::string("new\0bytes", 9)).ok());
    EXPECT_EQ(std::string("new\0bytes", 9), ReadAll(name));
    uint64_t size = 0;
    ASSERT_TRUE(env_.GetFileSize(name, &size).ok());
    EXPECT_EQ(9u, size);
    EXPECT_TRUE(env_.FileExists(name));
    uint64_t free_bytes = 0;
    EXPECT_TRUE(env_.GetFreeBytes(dir_.PathOf(folder), &free_bytes).ok());
    EXPECT_GT(free_bytes, 0u);

    dir_.Write(folder + "/f.bin.Patch", "replaced");
    ASSERT_TRUE(env_.ReplaceFile(name + ".Patch", name).ok());
    EXPECT_EQ("replaced", dir_.Read(folder + "/f.bin"));
    EXPECT_FALSE(env_.FileExists(name + ".Patch"));

    std::unique_ptr<Folder> opened;
    ASSERT_TRUE(env_.OpenFolder(dir_.path(), folder, &opened).ok());
    std::vector<std::string> names;
    ASSERT_TRUE(opened->List(&names).ok());
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"f.bin", "keep"}), names);
    EXPECT_TRUE(env_.DeleteFile(name).ok());
    EXPECT_FALSE(env_.FileExists(name));
  }
}

TEST_F(WindowsEnvTest, MissingFilesAreNotFound) {
  std::unique_ptr<SequentialFile> file;
  Status missing = env_.NewSequentialFile(dir_.PathOf("none"), &file);
  EXPECT_EQ(Status::kNotFound, missing.code());
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, missing.system_code());
  uint64_t size = 0;
  EXPECT_EQ(Status::kNotFound, env_.GetFileSize(dir_.PathOf("none/deeper"), &size).code());
  EXPECT_EQ(Status::kNotFound, env_.DeleteFile(dir_.PathOf("none")).code());
  EXPECT_EQ(Status::kNotFound,
            env_.ReplaceFile(dir_.PathOf("none"), dir_.PathOf("target")).code());
  uint64_t bytes = 0;
  EXPECT_EQ(Status::kNotFound, env_.GetFreeBytes(dir_.PathOf("none"), &bytes).code());
}

TEST_F(WindowsEnvTest, OpensGiveOutRegularFilesOnly) {
  dir_.Write("folder/inside", "x");
  dir_.Write("target", "old");
  const std::string path = dir_.PathOf("folder");
  std::unique_ptr<SequentialFile> reading;
  EXPECT_FALSE(env_.NewSequentialFile(path, &reading).ok());
  std::unique_ptr<WritableFile> writing;
  EXPECT_FALSE(env_.NewWritableFile(path, &writing).ok());
  EXPECT_FALSE(env_.NewLockedAppendFile(path, &writing).ok());
  EXPECT_FALSE(env_.ReplaceFile(path, dir_.PathOf("target")).ok());
  // A device name is no file either.
  EXPECT_FALSE(env_.NewSequentialFile("NUL", &reading).ok());
  EXPECT_EQ("old", dir_.Read("target"));
  EXPECT_EQ("x", dir_.Read("folder/inside"));
}

TEST_F(WindowsEnvTest, LocatesComponentsWithoutRegardToCase) {
  dir_.Write("Data/Sub/a.BIN", "1");
  struct {
    const char* relative;
    Status::Code code;
  } const cases[] = {
      {"Data/Sub/a.BIN", Status::kOk},
      {"data/SUB/A.bin", Status::kOk},
      {"data/missing", Status::kNotFound},
      {"data/sub/a.bin/deeper", Status::kNotFound},
  };
  for (const auto& c : cases) {
    std::string found;
    EXPECT_EQ(c.code, env_.LocateFile(dir_.path(), c.relative, &found).code()) << c.relative;
    if (c.code == Status::kOk) {
      EXPECT_EQ("1", ReadAll(found)) << c.relative;
    }
  }
}

TEST_F(WindowsEnvTest, ReadOnlyIsTheAttribute) {
  dir_.Write("tool", "x");
  dir_.SetMode("tool", 0444);
  bool read_only = false;
  ASSERT_TRUE(env_.IsReadOnly(dir_.PathOf("tool"), &read_only).ok());
  EXPECT_TRUE(read_only);
  dir_.Write("tool.Patch", "new");
  ASSERT_TRUE(env_.ClearReadOnly(dir_.PathOf("tool")).ok());
  ASSERT_TRUE(env_.IsReadOnly(dir_.PathOf("tool"), &read_only).ok());
  EXPECT_FALSE(read_only);
  ASSERT_TRUE(env_.ReplaceFile(dir_.PathOf("tool.Patch"), dir_.PathOf("tool")).ok());
  EXPECT_EQ((std::map<std::string, std::string>{{"tool", "new"}}), dir_.Contents());
}

TEST_F(WindowsEnvTest, FreeBytesAreTheCallersOnTheFoldersDrive) {
  const std::wstring folder = ToWide(dir_.path() + "/");
  // Other programs write to the same disk: the figures must agree at least
  // once while the system's stays still.
  ULARGE_INTEGER before = {}, after = {};
  uint64_t bytes = 0;
  for (int attempt = 0; attempt < 500; ++attempt) {
    ASSERT_TRUE(GetDiskFreeSpaceExW(folder.c_str(), &before, nullptr, nullptr));
    ASSERT_TRUE(env_.GetFreeBytes(dir_.path(), &bytes).ok());
    ASSERT_TRUE(GetDiskFreeSpaceExW(folder.c_str(), &after, nullptr, nullptr));
    if (before.QuadPart == bytes && bytes == after.QuadPart) return;
  }
  ADD_FAILURE() << "never the system's figure: " << before.QuadPart << ", " << bytes << ", "
                << after.QuadPart;
}

TEST(WindowsLanguageTest, NamesTheSixLanguagesAsTheTablesKnowThem) {
  struct {
    unsigned short id;
    const char* prefix;
  } const cases[] = {
      {0x0409, "EN"}, {0x0809, "EN"}, {0x040C, "FR"}, {0x0407, "DE"}, {0x0410, "IT"},
      {0x0C0A, "ES"}, {0x040A, "ES"}, {0x0411, "JP"}, {0x0416, "PT"}, {0x0413, "NL"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.prefix, LanguageNameOf(c.id).substr(0, 2)) << std::hex << c.id;
  }
  struct {
    unsigned short id;
    const char* name;
  } const primaries[] = {
      {0x0409, "ENU"}, {0x080C, "FRA"}, {0x0C07, "DEU"}, {0x0810, "ITA"},
      {0x080A, "ESN"}, {0x0411, "JPN"}, {0x0416, ""},
  };
  for (const auto& c : primaries) {
    EXPECT_EQ(c.name, LanguageNameOfPrimary(c.id)) << std::hex << c.id;
  }
  WindowsEnv env;
  EXPECT_EQ(LanguageNameOf(GetUserDefaultUILanguage()), env.LocaleName());
}

TEST(WindowsThreadTest, DetachedThreadRunsAtThePriorityAskedFor) {
  WindowsEnv env;
  for (ThreadPriority priority : {ThreadPriority::kNormal, ThreadPriority::kBelowNormal}) {
    // Shared with the thread, which may still be inside set_value when the
    // loop goes on.
    auto seen = std::make_shared<std::promise<int>>();
    std::future<int> value = seen->get_future();
    env.StartDetachedThread([seen] { seen->set_value(GetThreadPriority(GetCurrentThread())); },
                            priority);
    EXPECT_EQ(priority == ThreadPriority::kNormal ? THREAD_PRIORITY_NORMAL
                                                  : THREAD_PRIORITY_BELOW_NORMAL,
              value.get());
  }
  EXPECT_EQ(THREAD_PRIORITY_NORMAL, GetThreadPriority(GetCurrentThread()));
}

// The wait for detached threads sees each to its end, and gives up on one
// still at its work when the time is up.
TEST(WindowsThreadTest, AwaitingDetachedThreadsSeesThemEnded) {
  WindowsEnv env;
  auto finished = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < 3; ++i) {
    env.StartDetachedThread([finished] {
      Sleep(50);
      ++*finished;
    }, ThreadPriority::kNormal);
  }
  env.AwaitDetachedThreads(60000);
  EXPECT_EQ(3, finished->load());

  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  env.StartDetachedThread([released] { released.wait(); }, ThreadPriority::kNormal);
  env.AwaitDetachedThreads(20);  // returns though the thread waits on
  release->set_value();
  env.AwaitDetachedThreads(60000);
}

// Work on threads at once, each at the caller's priority, the caller's
// own thread taking the first; as many processors as the mask allows.
TEST(WindowsThreadTest, WorkOnThreadsRunsAtTheCallersPriority) {
  WindowsEnv env;
  EXPECT_GE(env.ProcessorCount(), 1);
  ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL));
  std::mutex mutex;
  std::vector<int> ran;
  std::vector<int> priorities;
  const DWORD caller = GetCurrentThreadId();
  DWORD first = 0;
  env.RunOnThreads(4, [&](int index) {
    std::lock_guard<std::mutex> hold(mutex);
    ran.push_back(index);
    priorities.push_back(GetThreadPriority(GetCurrentThread()));
    if (index == 0) first = GetCurrentThreadId();
  });
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  std::sort(ran.begin(), ran.end());
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(priorities, std::vector<int>(4, THREAD_PRIORITY_BELOW_NORMAL));
  EXPECT_EQ(first, caller);
}

TEST(WindowsErrorTest, LastErrorItsTextAndItsKind) {
  WindowsEnv env;
  env.SetLastSystemError(ERROR_DISK_FULL);
  EXPECT_EQ(static_cast<DWORD>(ERROR_DISK_FULL), GetLastError());
  EXPECT_FALSE(env.ErrorText(ERROR_DISK_FULL).empty());
  EXPECT_EQ(std::string::npos, env.ErrorText(ERROR_DISK_FULL).find('\n'));
  struct {
    DWORD error;
    Status::Code code;
  } const cases[] = {
      {ERROR_SUCCESS, Status::kOk},           {ERROR_PATH_NOT_FOUND, Status::kNotFound},
      {ERROR_ACCESS_DENIED, Status::kAccessDenied}, {ERROR_DISK_FULL, Status::kNoSpace},
      {ERROR_SHARING_VIOLATION, Status::kBusy},    {ERROR_ALREADY_EXISTS, Status::kExists},
      {ERROR_CRC, Status::kIoError},               {ERROR_NOT_SUPPORTED, Status::kOther},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.code, StatusFromWindowsError(c.error).code()) << c.error;
  }
  const UtcTime now = env.NowUtc();
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
}

}  // namespace
}  // namespace deltaup
