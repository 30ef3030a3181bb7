/*
 * Exercises the bridge with the test's own thread as the main thread and a second thread as the
 * caller. No loop runs by itself: queued work moves only while the test iterates the default
 * context, which lets each test choose when work starts, finishes or is cut off by Close.
 */
#include "platform/gtk/main_thread_bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace deltaup {
namespace {

// Iterates the default context until done, at most a few seconds.
template <typename Done>
bool IterateUntil(Done done) {
  const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline) {
    // Does not block, so the deadline is checked even when no source is ready.
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  // Asked once more, so that a condition met just at the deadline still counts.
  return done();
}

TEST(MainThreadBridgeTest, RunsPostedWorkOnTheMainThreadInOrder) {
  MainThreadBridge bridge;
  const std::thread::id main = std::this_thread::get_id();
  std::vector<int> order;  // touched only on the main thread
  std::atomic<bool> all_on_main{true};
  std::thread caller([&] {
    EXPECT_FALSE(bridge.OnMainThread());
    for (int i = 0; i < 200; ++i) {
      bridge.Post([&, i] {
        if (std::this_thread::get_id() != main) all_on_main = false;
        order.push_back(i);
      });
    }
  });
  // Post does not wait, so the caller ends before any of its work has run.
  caller.join();
  ASSERT_TRUE(IterateUntil([&] { return order.size() == 200; }));
  EXPECT_TRUE(all_on_main);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  // On the main thread itself, work runs at once.
  bridge.Post([&] { order.push_back(-1); });
  // No iteration took place in between, so the work must have run inside Post.
  EXPECT_EQ(order.back(), -1);
}

TEST(MainThreadBridgeTest, AWaitingCallerReturnsOnlyWhenTheWorkFinishes) {
  MainThreadBridge bridge;
  std::atomic<bool> returned{false};
  MainThreadBridge::Finish later;
  std::thread caller([&] {
    EXPECT_TRUE(bridge.RunAndWait([&](MainThreadBridge::Finish finish) {
      later = std::move(finish);  // answered later, as a box is
    }));
    returned = true;
  });
  ASSERT_TRUE(IterateUntil([&] { return static_cast<bool>(later); }));
  // Gives the caller 20 ms in which a premature return would show.
  g_usleep(20000);
  EXPECT_FALSE(returned);
  // Releases the caller through the condition variable, with no further iteration.
  later();
  caller.join();
  EXPECT_TRUE(returned);
}

TEST(MainThreadBridgeTest, WaitingOnTheMainThreadKeepsTheLoopRunning) {
  MainThreadBridge bridge;
  bool other_source_ran = false;
  const bool finished = bridge.RunAndWait([&](MainThreadBridge::Finish finish) {
    // Only a running loop can dispatch these.
    g_idle_add([](gpointer flag) {
      *static_cast<bool*>(flag) = true;
      return G_SOURCE_REMOVE;
    }, &other_source_ran);
    // A GLib callback gets a single pointer, so the finish moves to the heap and the timer deletes
    // it after the call.
    auto* pending = new MainThreadBridge::Finish(std::move(finish));
    g_timeout_add(20, [](gpointer data) {
      auto* finish = static_cast<MainThreadBridge::Finish*>(data);
      (*finish)();
      delete finish;
      return G_SOURCE_REMOVE;
    }, pending);
  });
  EXPECT_TRUE(finished);
  // The 20 ms before the timer fires leave the loop free to run the idle source first.
  EXPECT_TRUE(other_source_ran);
}

TEST(MainThreadBridgeTest, CloseReleasesWaitersAndDropsWork) {
  MainThreadBridge bridge;
  std::atomic<bool> started{false};
  // Starts true, so that false at the end can only have come from RunAndWait.
  std::atomic<bool> finished{true};
  std::thread caller([&] {
    finished = bridge.RunAndWait([&](MainThreadBridge::Finish) { started = true; });
  });
  // Waits until the work has run, so that Close meets a caller waiting for an answer, not work
  // still queued.
  ASSERT_TRUE(IterateUntil([&] { return started.load(); }));
  bridge.Close();
  caller.join();
  EXPECT_FALSE(finished);

  bool ran = false;
  // After Close, each way in is tried: Post from another thread, Post on the main thread and
  // RunAndWait there.
  std::thread late([&] { bridge.Post([&] { ran = true; }); });
  late.join();
  bridge.Post([&] { ran = true; });
  EXPECT_FALSE(bridge.RunAndWait([&](MainThreadBridge::Finish) { ran = true; }));
  // Runs whatever is still attached to the context, so that work wrongly queued would show.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace deltaup
