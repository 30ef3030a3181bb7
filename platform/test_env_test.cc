/*
 * Checks the Env test double against a real SystemEnv and a temporary folder. Tests in the fixture
 * change files through the double, then read them back through the folder, which does not pass
 * through the double and so adds nothing to the recorded calls. Recorded calls and injected faults
 * build up in the double during a test, so later expectations depend on the earlier steps.
 * FaultsAt is tested on a hand-written call list, without files.
 */
#include "platform/test_env.h"

#include <errno.h>

#include <gtest/gtest.h>

#include "platform/system_env.h"
#include "platform/temp_folder.h"

namespace deltaup {
namespace {

class TestEnvTest : public ::testing::Test {
 protected:
  // Makes three recorded calls when the file opens: create, append and close. If creation fails it
  // returns at once, with no append or close.
  Status Write(const std::string& relative, const std::string& bytes) {
    std::unique_ptr<WritableFile> file;
    Status status = env_.NewWritableFile(dir_.PathOf(relative), &file);
    if (!status.ok()) return status;
    status = file->Append(reinterpret_cast<const uint8_t*>(bytes.data()),
                          bytes.size());
    // Closes even after a failed append, and drops the result so that the caller sees the append's
    // status.
    file->Close();
    return status;
  }

  // Must stay above env_, which keeps a pointer to it: members are built in this order and
  // destroyed in reverse.
  SystemEnv system_;
  TestEnv env_{&system_};
  TempFolder dir_;
};

TEST_F(TestEnvTest, PassesCallsOnAndRecordsThem) {
  ASSERT_TRUE(Write("a", "bytes").ok());
  EXPECT_EQ("bytes", dir_.Read("a"));
  ASSERT_TRUE(env_.DeleteFile(dir_.PathOf("a")).ok());
  std::vector<EnvCall> calls = env_.Calls();
  ASSERT_EQ(4u, calls.size());
  EXPECT_EQ(EnvOp::kNewWritableFile, calls[0].op);
  EXPECT_EQ(EnvOp::kAppend, calls[1].op);
  EXPECT_EQ(EnvOp::kClose, calls[2].op);
  EXPECT_EQ(EnvOp::kDeleteFile, calls[3].op);
  EXPECT_EQ(dir_.PathOf("a"), calls[3].name);
  EXPECT_EQ(3u, env_.FileChanges().size());  // Close changes nothing itself
}

TEST_F(TestEnvTest, FaultsMatchOperationNameAndCount) {
  Status no_space(Status::kNoSpace, ENOSPC);
  // The write to "other" does not match the name, so it leaves the allowance of 1 for the first
  // "Patch.Tmp" append.
  env_.FailCalls(EnvOp::kAppend, no_space, "Patch.Tmp", 1);
  EXPECT_TRUE(Write("other", "x").ok());
  EXPECT_TRUE(Write("Patch.Tmp", "first goes through").ok());
  Status failed = Write("Patch.Tmp", "second fails");
  EXPECT_EQ(Status::kNoSpace, failed.code());
  EXPECT_EQ(ENOSPC, failed.system_code());
  EXPECT_EQ("", dir_.Read("Patch.Tmp"));  // created, nothing written
  env_.ClearFaults();
  EXPECT_TRUE(Write("Patch.Tmp", "again").ok());
  // One for "other" and three for "Patch.Tmp": ClearFaults leaves the recorded calls in place.
  EXPECT_EQ(4, env_.CallCount(EnvOp::kNewWritableFile));
}

TEST_F(TestEnvTest, AOnceFaultFailsOneCallAndAShortWriteWritesHalf) {
  Fault once{EnvOp::kNewWritableFile, Status(Status::kIoError, EIO), "f"};
  once.after = 1;
  once.once = true;
  env_.InjectFault(once);
  EXPECT_TRUE(Write("f1", "x").ok());
  EXPECT_EQ(Status::kIoError, Write("f2", "x").code());
  EXPECT_TRUE(Write("f3", "x").ok());
  // f2 is missing because the fault stopped its creation before the real Env was asked.
  EXPECT_EQ((std::map<std::string, std::string>{{"f1", "x"}, {"f3", "x"}}),
            dir_.Contents());

  Fault short_write{EnvOp::kAppend, Status(Status::kNoSpace, ENOSPC), ""};
  short_write.kind = FaultKind::kShortWrite;
  env_.InjectFault(short_write);
  EXPECT_EQ(Status::kNoSpace, Write("g", "12345678").code());
  EXPECT_EQ("1234", dir_.Read("g"));
  EXPECT_EQ(Status::kNoSpace, Write("g", "abcd").code());  // it lasts
  EXPECT_EQ("ab", dir_.Read("g"));
}

TEST(FaultsAtTest, FitTheCallAndFindItAmongItsOperation) {
  const std::vector<EnvCall> calls = {
      {EnvOp::kAppend, "a"},     {EnvOp::kReplaceFile, "b"}, {EnvOp::kAppend, "c"},
      {EnvOp::kNowUtc, ""},
  };
  std::vector<std::string> labels;
  for (const SweptFault& swept : FaultsAt(calls, 2)) {
    EXPECT_EQ(EnvOp::kAppend, swept.fault.op);
    // calls[2] is the second append, so one goes through first; the replacement between them does
    // not count.
    EXPECT_EQ(1, swept.fault.after);
    EXPECT_EQ("", swept.fault.name_part);
    labels.push_back(swept.label);
  }
  EXPECT_EQ((std::vector<std::string>{
                "Append ENOSPC, lasting", "Append ENOSPC, once", "Append EIO, lasting",
                "Append EIO, once", "Append short write, lasting",
                "Append short write, once"}),
            labels);
  EXPECT_EQ(8u, FaultsAt(calls, 1).size());
  EXPECT_TRUE(FaultsAt(calls, 3).empty());

  SystemEnv system;
  TestEnv env(&system);
  env.SleepForMilliseconds(1);
  env.FileExists("x");
  env.NowUtc();
  env.DeleteFile("/nonexistent/x");
  // The deletion is listed although its path does not exist, since calls are recorded whatever
  // their outcome.
  ASSERT_EQ(1u, env.FallibleCalls().size());
  EXPECT_EQ(EnvOp::kDeleteFile, env.FallibleCalls()[0].op);
}

TEST_F(TestEnvTest, ChosenFreeSpaceTimeAndLocale) {
  env_.SetFreeBytes(5);
  uint64_t bytes = 0;
  ASSERT_TRUE(env_.GetFreeBytes(dir_.path(), &bytes).ok());
  EXPECT_EQ(5u, bytes);
  env_.SetNowUtc(UtcTime{2010, 3, 1, 9, 5, 0});
  EXPECT_EQ(2010, env_.NowUtc().year);
  env_.SetLocaleName("de_DE");
  EXPECT_EQ("de_DE", env_.LocaleName());
  env_.SleepForMilliseconds(1);
  EXPECT_EQ("1", env_.Calls().back().name);
}

TEST_F(TestEnvTest, FailedRenameLeavesBothFiles) {
  dir_.Write("t", "old");
  dir_.Write("t.Patch", "new");
  env_.FailCalls(EnvOp::kReplaceFile, Status(Status::kBusy, ETXTBSY));
  EXPECT_EQ(Status::kBusy,
            env_.ReplaceFile(dir_.PathOf("t.Patch"), dir_.PathOf("t")).code());
  EXPECT_EQ("old", dir_.Read("t"));
  EXPECT_EQ("new", dir_.Read("t.Patch"));
}

}  // namespace
}  // namespace deltaup
