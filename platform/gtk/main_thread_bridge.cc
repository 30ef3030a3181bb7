/*
 * Queues work from other threads and runs it on the main thread, one piece for each dispatch of a
 * single GLib source. The mutex guards the queue, the source id and the closed flag, and is never
 * held while work runs, since work may call the bridge again. Waiters off the main thread sleep on
 * the condition variable, while a waiter on it iterates the main context.
 */
#include "platform/gtk/main_thread_bridge.h"

#include <memory>
#include <utility>

namespace deltaup {

MainThreadBridge::MainThreadBridge()
    : context_(g_main_context_default()),
      main_thread_(std::this_thread::get_id()) {}

bool MainThreadBridge::OnMainThread() const {
  return std::this_thread::get_id() == main_thread_;
}

void MainThreadBridge::Post(std::function<void()> work) {
  if (OnMainThread()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closed_) return;
    }
    // Runs ahead of anything other threads have queued.
    work();
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return;
  pending_.push_back(std::move(work));
  // A pending source drains the whole queue, so one is enough.
  if (source_id_ != 0) return;
  GSource* source = g_idle_source_new();
  // Default rather than idle priority: a steady stream of redraws must not
  // starve the run's calls.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, &MainThreadBridge::RunNext, this, nullptr);
  source_id_ = g_source_attach(source, context_);
  g_source_unref(source);
}

MainThreadBridge::~MainThreadBridge() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (source_id_ != 0) g_source_remove(source_id_);
}

// One piece of work per dispatch, so that a nested loop started by one
// (a box shown from the main thread) leaves the others in order.
gboolean MainThreadBridge::RunNext(gpointer self) {
  auto* bridge = static_cast<MainThreadBridge*>(self);
  std::function<void()> work;
  bool more = false;
  {
    std::lock_guard<std::mutex> lock(bridge->mutex_);
    // Close empties the queue but leaves the source attached; its next dispatch retires it here.
    if (bridge->closed_ || bridge->pending_.empty()) {
      bridge->source_id_ = 0;
      return G_SOURCE_REMOVE;
    }
    work = std::move(bridge->pending_.front());
    bridge->pending_.pop_front();
    // With three pieces queued, the dispatches return continue, continue, remove.
    more = !bridge->pending_.empty();
    // Work posted from now on schedules a new dispatch.
    if (!more) bridge->source_id_ = 0;
  }
  work();
  return more ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

bool MainThreadBridge::RunAndWait(std::function<void(Finish)> work) {
  if (OnMainThread()) return WaitOnMainThread(std::move(work));
  // Shared, because after Close the caller may be gone when finish is called. Finish also uses the
  // bridge, which must therefore outlive it.
  auto wait = std::make_shared<Wait>();
  Finish finish = [this, wait] {
    std::lock_guard<std::mutex> lock(mutex_);
    wait->finished = true;
    answered_.notify_all();
  };
  Post([work = std::move(work), finish] { work(finish); });
  std::unique_lock<std::mutex> lock(mutex_);
  // Testing closed_ too covers a Post that dropped the work.
  answered_.wait(lock, [&] { return wait->finished || closed_; });
  return wait->finished;
}

bool MainThreadBridge::WaitOnMainThread(std::function<void(Finish)> work) {
  auto wait = std::make_shared<Wait>();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return false;
  }
  // Takes no lock, so this finish belongs on the main thread, where the flag is read.
  work([this, wait] {
    wait->finished = true;
    g_main_context_wakeup(context_);
  });
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (wait->finished) return true;
      if (closed_) return false;
    }
    g_main_context_iteration(context_, TRUE);
  }
}

void MainThreadBridge::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  pending_.clear();
  answered_.notify_all();
  // A waiter on the main thread blocks in the context, where the condition variable cannot reach
  // it.
  g_main_context_wakeup(context_);
}

}  // namespace deltaup
