#include "engine/progress.h"

#include <gtest/gtest.h>

#include "engine/engine_testutil.h"
#include "platform/env_linux.h"
#include "platform/test_env.h"

namespace deltaup {
namespace {

TEST(ProgressTest, OutputProgressReachesTheCurrentSinkUnchanged) {
  RecordingSink sink;
  CurrentSink = &sink;
  ForwardOutputProgress(3, 97);
  ForwardOutputProgress(97, 97);
  CurrentSink = &NullProgress;
  ForwardOutputProgress(1, 2);  // ignored
  EXPECT_EQ((ProgressSeries{{3, 97}, {97, 97}}), sink.series);
}

TEST(ProgressTest, EveryHundredAndFirstTickYieldsTheProcessor) {
  LinuxEnv linux_env;
  TestEnv env(&linux_env);
  // The counter is process-wide: run up to its next wrap first.
  while (env.CallCount(EnvOp::kYield) == 0) YieldTick(env);
  for (int i = 0; i < 100; ++i) YieldTick(env);
  EXPECT_EQ(1, env.CallCount(EnvOp::kYield));
  YieldTick(env);
  EXPECT_EQ(2, env.CallCount(EnvOp::kYield));
  EXPECT_EQ(0, env.CallCount(EnvOp::kSleep));
}

}  // namespace
}  // namespace deltaup
