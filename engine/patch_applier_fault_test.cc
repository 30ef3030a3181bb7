// Every platform call of a patch step failed in turn, in every way that
// fits it: the file stays old or becomes new, the result says what failed,
// nothing of the step's own is left where it could clean up, and a step
// run again once the fault is gone finishes the update.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "engine/engine_testutil.h"

namespace deltaup {
namespace {

namespace fs = std::filesystem;

// What a failure of calls[k] makes of the step: finding, opening and
// reading the installed file give a mismatch (but the read that finds the
// end has nothing left to miss); staging, making the new version durable
// and putting it in place fail the step; every other call's failure is
// lived with. Reads and sizes after the delta is staged (its first append)
// are the delta driver's, when it reads through the files it is given:
// their failure fails the step, and so does a lasting one that reaches them.
PatchResult ResultWhenFailing(const std::vector<EnvCall>& calls, size_t k, bool once) {
  const auto staged = std::find_if(calls.begin(), calls.end(), [](const EnvCall& call) {
    return call.op == EnvOp::kAppend;
  });
  const EnvOp op = calls[k].op;
  const auto same_op = [op](const EnvCall& call) { return call.op == op; };
  const bool reaches_driver = calls.begin() + k > staged ||
                              (!once && std::any_of(staged, calls.end(), same_op));
  switch (op) {
    case EnvOp::kRead:
      if (calls.begin() + k < staged && std::any_of(calls.begin() + k + 1, staged, same_op)) {
        return PatchResult::CrcMismatch;
      }
      return reaches_driver ? PatchResult::Failed : PatchResult::Updated;
    case EnvOp::kFileSize:
      return reaches_driver && calls.begin() + k > staged ? PatchResult::Failed
                                                         : PatchResult::CrcMismatch;
    case EnvOp::kOpenFolder:
    case EnvOp::kIsLinkInFolder:
    case EnvOp::kOpenInFolder:
      return PatchResult::CrcMismatch;
    case EnvOp::kCreateInFolder:
    case EnvOp::kCreateUnnamed:
    case EnvOp::kAppend:
    case EnvOp::kCopyPermissions:
    case EnvOp::kSyncFile:
    case EnvOp::kIsSameFile:
    case EnvOp::kRenameInFolder:
      return PatchResult::Failed;
    default:
      return PatchResult::Updated;
  }
}

class PatchStepFaultTest : public PatchStepTest {
 protected:
  PatchStepFaultTest() {
    old_ = Content(9000, 41);
    new_ = old_;
    new_.replace(4000, 20, Content(500, 42));
    record_ = MakeRecord(old_, new_, "Data\\a.bin");
  }

  // The old version, read-only, and nothing else; no faults.
  void Reset() {
    env_.ClearFaults();
    install_.RemoveAll("Data");
    install_.Write("Data/a.bin", old_);
    install_.SetMode("Data/a.bin", 0444);
    // The same names in every run, so that a call is known by its file.
    env_.SetRandomNumbers({1, 2, 3, 4});
    env_.ClearCalls();
  }

  // Anything beside the installed file: the step's own files.
  bool LeftSomething() {
    return install_.Contents().size() != 1 || !work_.Contents().empty();
  }

  // A run again is a new run, which sweeps every folder it opens afresh.
  PatchResult ApplyInANewRun(const std::vector<uint8_t>& record) {
    PatchApplier applier(env_, &sink_);
    return applier.Apply(install_.path(),
                         PatchRecord(record.data(), record.size()));
  }

  std::string old_;
  std::string new_;
  std::vector<uint8_t> record_;
};

TEST_F(PatchStepFaultTest, EveryFaultPointLeavesOldOrNewAndARunAgainFinishes) {
  Reset();
  ASSERT_EQ(PatchResult::Updated, ApplyInANewRun(record_));
  const std::vector<EnvCall> calls = env_.FallibleCalls();
  int points = 0;
  for (size_t k = 0; k < calls.size(); ++k) {
    for (const SweptFault& swept : FaultsAt(calls, k)) {
      const std::string what = "call " + std::to_string(k) + ": " + swept.label;
      Reset();
      env_.InjectFault(swept.fault);
      const PatchResult result = ApplyInANewRun(record_);
      const std::vector<EnvCall> faulted = env_.FallibleCalls();
      ASSERT_GT(faulted.size(), k) << what;
      ASSERT_EQ(calls[k].name, faulted[k].name) << what;  // the call meant

      const std::string now = install_.Read("Data/a.bin");
      EXPECT_TRUE(now == old_ || now == new_) << what;
      EXPECT_EQ(ResultWhenFailing(calls, k, swept.fault.once), result) << what;
      EXPECT_EQ(result == PatchResult::Updated, now == new_) << what;
      if (calls[k].op != EnvOp::kDeleteInFolder) {
        EXPECT_FALSE(LeftSomething()) << what;
      }

      env_.ClearFaults();
      const PatchResult again = ApplyInANewRun(record_);
      EXPECT_TRUE(again == PatchResult::Updated || again == PatchResult::Skipped)
          << what;
      EXPECT_EQ(new_, install_.Read("Data/a.bin")) << what;
      EXPECT_FALSE(LeftSomething()) << what;
      ++points;
    }
  }
  EXPECT_GT(points, 40);
  std::printf("patch step: %zu platform calls, %d fault points swept\n",
              calls.size(), points);
}

}  // namespace
}  // namespace deltaup
