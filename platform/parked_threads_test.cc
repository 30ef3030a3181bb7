/*
 * Checks two rules of TryRun: parked threads are used again by later calls, each index on its own
 * thread, and a call is refused while another runs or when its priority differs from the pool's.
 * The work lambdas only count and note thread ids; the checks follow once TryRun has returned.
 */
#include "platform/parked_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace deltaup {
namespace {

TEST(ParkedThreadsTest, EachCallRunsEveryIndexOnceOnTheThreadsOfTheCallsBefore) {
  ParkedThreads parked;
  std::mutex mutex;
  std::map<int, std::set<std::thread::id>> threads_of_index;
  // The counts shrink and grow so that threads sit idle in one call and work in the next; 0 runs
  // nothing and still returns true.
  for (int count : {3, 1, 5, 2, 5, 0}) {
    std::vector<int> runs(count > 0 ? count : 0, 0);
    ASSERT_TRUE(parked.TryRun(count, [&](int index) {
      // The indexes run at the same time and share the map.
      std::lock_guard<std::mutex> lock(mutex);
      runs[index] += 1;
      threads_of_index[index].insert(std::this_thread::get_id());
    }, 0)) << count;
    for (int index = 0; index < count; ++index) EXPECT_EQ(runs[index], 1) << count << " " << index;
  }
  // Index 0 is the caller's; each other index kept the thread it started on.
  ASSERT_EQ(threads_of_index.size(), 5u);
  for (const auto& [index, threads] : threads_of_index) EXPECT_EQ(threads.size(), 1u) << index;
  EXPECT_EQ(*threads_of_index[0].begin(), std::this_thread::get_id());
}

TEST(ParkedThreadsTest, ACallFromInsideWorkOrOfAnotherPriorityIsRefused) {
  ParkedThreads parked;
  std::atomic<int> refused{0};
  ASSERT_TRUE(parked.TryRun(3, [&](int) {
    if (!parked.TryRun(2, [](int) { ADD_FAILURE() << "ran inside a call"; }, 0)) refused += 1;
  }, 0));
  // All three outer indexes, the caller's own 0 included, met the running call.
  EXPECT_EQ(refused.load(), 3);
  EXPECT_FALSE(parked.TryRun(2, [](int) { ADD_FAILURE() << "ran at another priority"; }, 5));
  std::atomic<int> ran{0};
  EXPECT_TRUE(parked.TryRun(2, [&](int) { ran += 1; }, 0));
  EXPECT_EQ(ran.load(), 2);
}

}  // namespace
}  // namespace deltaup
