#include "shell/task_pool.h"

#include <atomic>
#include <condition_variable>
#include <set>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "platform/system_env.h"
#include "platform/test_env.h"

namespace deltaup {
namespace {

// Notes which task the bars show and the progress they get.
class BarSink : public ProgressSink {
 public:
  void Progress(uint32_t done, uint32_t total) override {
    shown.emplace_back(front, done);
    EXPECT_EQ(total, 3u);
  }
  size_t front = SIZE_MAX;
  std::vector<std::pair<size_t, uint32_t>> shown;
  std::vector<size_t> fronts;
};

class TaskPoolTest : public ::testing::Test {
 protected:
  SystemEnv linux_;
  TestEnv env_{&linux_};
  BarSink bars_;
  TaskPool pool_{env_, bars_, [this](size_t index) {
                   bars_.front = index;
                   bars_.fronts.push_back(index);
                 }};
};

TEST(PoolWorkersTest, OnePerProcessorAtMostEightNeverMoreThanTheTasks) {
  SystemEnv linux;
  TestEnv env(&linux);
  struct Case {
    int processors;
    size_t tasks;
    int workers;
  };
  for (const Case& c : {Case{1, 100, 1}, Case{4, 100, 4}, Case{15, 100, 8}, Case{15, 3, 3},
                        Case{15, 0, 1}, Case{8, 1, 1}}) {
    env.SetProcessorCount(c.processors);
    EXPECT_EQ(PoolWorkers(env, c.tasks), c.workers) << c.processors << " " << c.tasks;
  }
}

// Task 0 finishes last of the first eight: the bars stay on it, then go
// through the others in order, each shown rising from its own start.
TEST_F(TaskPoolTest, TheBarsFollowTheFirstUnfinishedTaskInOrder) {
  env_.SetProcessorCount(8);
  constexpr size_t kTasks = 40;
  std::mutex mutex;
  std::condition_variable changed;
  size_t finished = 0;
  std::atomic<int> ran{0};
  PoolProgress progress(bars_);
  EXPECT_TRUE(pool_.Run(kTasks, [&](size_t index) {
    std::unique_lock<std::mutex> lock(mutex);
    if (index == 0) changed.wait(lock, [&] { return finished >= 7; });
    lock.unlock();
    for (uint32_t done = 0; done <= 3; ++done) progress.Progress(done, 3);
    lock.lock();
    ++finished;
    ++ran;
    changed.notify_all();
    return true;
  }));
  EXPECT_EQ(ran, static_cast<int>(kTasks));
  std::vector<size_t> in_order(kTasks);
  for (size_t i = 0; i < kTasks; ++i) in_order[i] = i;
  EXPECT_EQ(bars_.fronts, in_order);
  for (size_t i = 1; i < bars_.shown.size(); ++i) {
    const auto& [task, done] = bars_.shown[i];
    const auto& [before_task, before_done] = bars_.shown[i - 1];
    EXPECT_TRUE(task > before_task || (task == before_task && done >= before_done)) << i;
  }
  ASSERT_FALSE(bars_.shown.empty());
  EXPECT_EQ(bars_.shown.front(), std::make_pair(size_t{0}, 0u));
  EXPECT_EQ(bars_.shown.back(), std::make_pair(kTasks - 1, 3u));
}

// A false return: nothing more is taken; what was taken finishes.
TEST_F(TaskPoolTest, AFalseReturnStopsTheTaking) {
  for (int workers : {1, 8}) {
    env_.SetProcessorCount(workers);
    std::atomic<int> ran{0};
    EXPECT_FALSE(pool_.Run(100, [&](size_t index) {
      ++ran;
      return index != 3;
    }));
    EXPECT_GE(ran, 4);
    EXPECT_LE(ran, 3 + workers);
  }
}

// Taken from the last to the first, a failure in the middle still lets
// every lower task run: the lowest failure is the one in index order.
TEST_F(TaskPoolTest, AFailureStillLetsEveryLowerTaskRunWhateverTheOrder) {
  for (int workers : {1, 8}) {
    env_.SetProcessorCount(workers);
    std::vector<size_t> backwards;
    for (size_t i = 100; i-- > 0;) backwards.push_back(i);
    std::mutex mutex;
    std::set<size_t> ran;
    EXPECT_FALSE(pool_.Run(100, [&](size_t index) {
      std::lock_guard<std::mutex> lock(mutex);
      ran.insert(index);
      return index != 50 && index != 20;
    }, backwards));
    for (size_t i = 0; i <= 50; ++i) EXPECT_EQ(ran.count(i), 1u) << i;
  }
}

// Tasks run together only while their costs fit the budget; one above it
// runs alone; every task runs once.
TEST_F(TaskPoolTest, TasksRunTogetherOnlyWithinTheBudget) {
  env_.SetProcessorCount(8);
  const std::vector<uint64_t> costs = {50, 50, 50, 10, 10, 10, 120, 0, 30, 60, 10, 10};
  pool_.SetBudget(100, costs);
  std::mutex mutex;
  uint64_t in_use = 0;
  size_t running = 0;
  std::vector<int> runs(costs.size(), 0);
  bool over = false;
  EXPECT_TRUE(pool_.Run(costs.size(), [&](size_t index) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      in_use += costs[index];
      running += 1;
      runs[index] += 1;
      if (running > 1 && in_use > 100) over = true;
    }
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();
    std::lock_guard<std::mutex> lock(mutex);
    in_use -= costs[index];
    running -= 1;
    return true;
  }));
  EXPECT_FALSE(over);
  EXPECT_EQ(runs, std::vector<int>(costs.size(), 1));
}

}  // namespace
}  // namespace deltaup
