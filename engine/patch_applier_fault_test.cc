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

// What a failure of calls[k] makes of the step: the checksum's open and
// reads give a mismatch (but the read that finds the end has nothing left
// to miss); the link check, staging and the replacement fail the step;
// every other call's failure is lived with.
PatchResult ResultWhenFailing(const std::vector<EnvCall>& calls, size_t k) {
  const auto is_read = [](const EnvCall& call) { return call.op == EnvOp::kRead; };
  switch (calls[k].op) {
    case EnvOp::kRead:
      if (std::none_of(calls.begin() + k + 1, calls.end(), is_read)) {
        return PatchResult::Updated;
      }
      return PatchResult::CrcMismatch;
    case EnvOp::kNewSequentialFile:
      return PatchResult::CrcMismatch;
    case EnvOp::kIsSymbolicLink:
    case EnvOp::kNewWritableFile:
    case EnvOp::kAppend:
    case EnvOp::kClose:
    case EnvOp::kReplaceFile:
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
    fs::remove_all(install_.PathOf("Data"));
    fs::remove_all(work_.PathOf("Patch.Tmp"));
    install_.Write("Data/a.bin", old_);
    install_.SetMode("Data/a.bin", 0444);
    env_.ClearCalls();
  }

  // The step's own files: "Patch.Tmp" and the new version.
  bool LeftSomething() {
    return fs::exists(fs::symlink_status(work_.PathOf("Patch.Tmp"))) ||
           fs::exists(fs::symlink_status(install_.PathOf("Data/a.bin.Patch")));
  }

  std::string old_;
  std::string new_;
  std::vector<uint8_t> record_;
};

TEST_F(PatchStepFaultTest, EveryFaultPointLeavesOldOrNewAndARunAgainFinishes) {
  Reset();
  ASSERT_EQ(PatchResult::Updated, Apply(record_));
  const std::vector<EnvCall> calls = env_.FallibleCalls();
  int points = 0;
  for (size_t k = 0; k < calls.size(); ++k) {
    for (const SweptFault& swept : FaultsAt(calls, k)) {
      const std::string what = "call " + std::to_string(k) + ": " + swept.label;
      Reset();
      env_.InjectFault(swept.fault);
      const PatchResult result = Apply(record_);
      const std::vector<EnvCall> faulted = env_.FallibleCalls();
      ASSERT_GT(faulted.size(), k) << what;
      ASSERT_EQ(calls[k].name, faulted[k].name) << what;  // the call meant

      const std::string now = install_.Read("Data/a.bin");
      EXPECT_TRUE(now == old_ || now == new_) << what;
      EXPECT_EQ(ResultWhenFailing(calls, k), result) << what;
      EXPECT_EQ(result == PatchResult::Updated, now == new_) << what;
      if (calls[k].op != EnvOp::kDeleteFile) {
        EXPECT_FALSE(LeftSomething()) << what;
      }

      env_.ClearFaults();
      const PatchResult again = Apply(record_);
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
