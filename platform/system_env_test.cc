// The Env contract as the system's own Env keeps it, on Linux and on
// Windows alike.
#include "platform/system_env.h"

#include <csignal>
#include <future>
#include <memory>

#include <gtest/gtest.h>

#include "platform/temp_folder.h"

namespace deltaup {
namespace {

// Gives each test the real Env and a folder of its own. Files are prepared and checked through
// dir_, so that a fault in one Env call is not hidden by another.
class SystemEnvTest : public ::testing::Test {
 protected:
  // Reads through a buffer of 3 bytes so that a file takes several calls: 9 bytes need at least
  // three, and one more that gets 0 to end the loop. A file that does not open fails the test and
  // reads as "".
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
    // Closed even after a failed append; the append's error is returned first, as it came first.
    Status closed = file->Close();
    return status.ok() ? closed : status;
  }

  SystemEnv env_;
  TempFolder dir_;
};

TEST_F(SystemEnvTest, WritesTruncatesAndReadsBack) {
  std::string name = dir_.PathOf("f.bin");
  dir_.Write("f.bin", "a much longer old content");
  // The length is given because the text holds a zero byte: 3 + 1 + 5 = 9. The old content is
  // longer, so a missing truncation would leave its tail.
  ASSERT_TRUE(WriteAll(name, std::string("new\0bytes", 9)).ok());
  EXPECT_EQ(std::string("new\0bytes", 9), ReadAll(name));
  uint64_t size = 0;
  ASSERT_TRUE(env_.GetFileSize(name, &size).ok());
  EXPECT_EQ(9u, size);

  std::unique_ptr<SequentialFile> file;
  Status missing = env_.NewSequentialFile(dir_.PathOf("none"), &file);
  EXPECT_EQ(Status::kNotFound, missing.code());
  // The system's own code must come along with the portable one.
  EXPECT_NE(0, missing.system_code());
  EXPECT_FALSE(env_.FileExists(dir_.PathOf("none")));
  EXPECT_TRUE(env_.FileExists(name));
}

TEST_F(SystemEnvTest, DeleteRemovesAndReportsMissing) {
  dir_.Write("f", "x");
  EXPECT_TRUE(env_.DeleteFile(dir_.PathOf("f")).ok());
  // The second delete finds nothing, and that is an error of its own kind, not a success.
  EXPECT_EQ(Status::kNotFound, env_.DeleteFile(dir_.PathOf("f")).code());
}

TEST_F(SystemEnvTest, LockedAppendKeepsOutASecondWriter) {
  std::string name = dir_.PathOf("PatchReport.txt");
  std::unique_ptr<WritableFile> first;
  ASSERT_TRUE(env_.NewLockedAppendFile(name, &first).ok());
  std::unique_ptr<WritableFile> second;
  // Refused at once with kBusy while the first is open; the call must not wait.
  EXPECT_EQ(Status::kBusy, env_.NewLockedAppendFile(name, &second).code());
  ASSERT_TRUE(first->Append(reinterpret_cast<const uint8_t*>("ab"), 2).ok());
  ASSERT_TRUE(first->Close().ok());
  // Closing the first gave the lock back.
  ASSERT_TRUE(env_.NewLockedAppendFile(name, &second).ok());
  ASSERT_TRUE(second->Append(reinterpret_cast<const uint8_t*>("cd"), 2).ok());
  // Let go without Close: the bytes must reach the file all the same. Reading "abcd" then shows
  // that the second open kept what the first wrote.
  second.reset();
  EXPECT_EQ("abcd", dir_.Read("PatchReport.txt"));
}

TEST_F(SystemEnvTest, MapsFilesForTheLifeOfTheProcess) {
  dir_.Write("res", "resource bytes");
  dir_.Write("empty", "");
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  ASSERT_TRUE(env_.MapFileReadOnly(dir_.PathOf("res"), &data, &size).ok());
  // The name goes while the mapping stays; the bytes must remain readable through data.
  ASSERT_TRUE(env_.DeleteFile(dir_.PathOf("res")).ok());
  EXPECT_EQ("resource bytes",
            std::string(reinterpret_cast<const char*>(data), size));
  ASSERT_TRUE(env_.MapFileReadOnly(dir_.PathOf("empty"), &data, &size).ok());
  // An empty file succeeds with a null pointer, so callers must go by the size before they read.
  EXPECT_EQ(nullptr, data);
  EXPECT_EQ(0u, size);
}

TEST_F(SystemEnvTest, DetachedThreadRunsItsWork) {
  // Shared with the thread, which may still be inside set_value when the
  // test has its value and ends.
  auto done = std::make_shared<std::promise<int>>();
  std::future<int> value = done->get_future();
  env_.StartDetachedThread([done] { done->set_value(7); }, ThreadPriority::kBelowNormal);
  // Waits until the thread has set the value, so a thread that does not start hangs the test
  // rather than failing it.
  EXPECT_EQ(7, value.get());
}

// The window's Stop is noted as an interrupt, once; each test runs in a
// process of its own, so the noted request stays with this one.
TEST(SystemEnvStopTest, RequestStopIsNotedAsAnInterrupt) {
  SystemEnv env;
  EXPECT_EQ(env.StopRequest(), 0);
  env.RequestStop();
  env.RequestStop();
  EXPECT_EQ(env.StopRequest(), SIGINT);
}

TEST_F(SystemEnvTest, ExecutablePathNamesThisProgram) {
  std::string path;
  ASSERT_TRUE(env_.GetExecutablePath(&path).ok());
  // Depends on the name of the test binary; renaming that target breaks this check.
  EXPECT_NE(std::string::npos, path.find("platform_tests")) << path;
}

}  // namespace
}  // namespace deltaup
