/*
 * Checks when YieldCounter yields, by reading the counts of yields and sleeps that a TestEnv over
 * the system's environment keeps.
 */
#include "engine/progress.h"

#include <gtest/gtest.h>

#include "platform/system_env.h"
#include "platform/test_env.h"

namespace deltaup {
namespace {

TEST(ProgressTest, EveryHundredAndFirstTickYieldsTheProcessor) {
  SystemEnv linux_env;
  TestEnv env(&linux_env);
  YieldCounter counter(env);
  for (int i = 0; i < 100; ++i) counter.YieldTick();
  EXPECT_EQ(0, env.CallCount(EnvOp::kYield));
  counter.YieldTick();
  EXPECT_EQ(1, env.CallCount(EnvOp::kYield));
  // The first yield set the count back to 0, so the next takes a full 101 ticks and comes at tick
  // 202.
  for (int i = 0; i < 101; ++i) counter.YieldTick();
  EXPECT_EQ(2, env.CallCount(EnvOp::kYield));
  EXPECT_EQ(0, env.CallCount(EnvOp::kSleep));
}

TEST(ProgressTest, EachRunCountsOnItsOwn) {
  SystemEnv linux_env;
  TestEnv env(&linux_env);
  YieldCounter one(env), other(env);
  for (int i = 0; i < 100; ++i) one.YieldTick();
  other.YieldTick();  // not the 101st of one's
  EXPECT_EQ(0, env.CallCount(EnvOp::kYield));
}

}  // namespace
}  // namespace deltaup
