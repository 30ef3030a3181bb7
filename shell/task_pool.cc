/*
 * Spreads indexed tasks over several threads while the bars move through them in index order. A
 * thread takes a task under mutex_, runs it without the lock, then marks it finished under the
 * lock again. A thread-local pointer leads PoolProgress to the task being run; the pool passes on
 * reports of the shown task and keeps the latest one of the others until Advance reaches them.
 */
#include "shell/task_pool.h"

#include <algorithm>

namespace deltaup {

namespace {
// The place of the task the thread works on, while it does.
thread_local ProgressSink* task_sink = nullptr;

ProgressSink no_progress;  // takes every report and shows none
}  // namespace

// Only the calling thread's sink is swapped, and the one before is put back at the end. Instances
// can therefore nest, but each must end on the thread that made it.
MutedProgress::MutedProgress() : before_(task_sink) { task_sink = &no_progress; }
MutedProgress::~MutedProgress() { task_sink = before_; }

void PoolProgress::Progress(uint32_t done, uint32_t total) {
  (task_sink ? *task_sink : run_sink_).Progress(done, total);
}

int PoolWorkers(Env& env, size_t count) {
  constexpr int kMostWorkers = 8;
  const int workers = std::min(env.ProcessorCount(), kMostWorkers);
  // 15 processors and 3 tasks give min(8, 3) = 3 threads. The lower bounds of 1 keep one thread
  // even for no tasks.
  return static_cast<int>(std::min<size_t>(std::max(workers, 1), std::max<size_t>(count, 1)));
}

TaskPool::TaskPool(Env& env, ProgressSink& sink, std::function<void(size_t)> front)
    : env_(env), sink_(sink), front_(std::move(front)) {}

void TaskPool::TaskSink::Progress(uint32_t done, uint32_t total) {
  pool_->Report(index_, done, total);
}

void TaskPool::Report(size_t index, uint32_t done, uint32_t total) {
  std::lock_guard<std::mutex> lock(mutex_);
  latest_[index] = Latest{true, done, total};
  if (index == shown_) sink_.Progress(done, total);
}

void TaskPool::Advance() {
  while (shown_ < count_ && finished_[shown_]) {
    // A task not yet taken gets its front call in Run when it is taken; calling it here as well
    // would announce it twice.
    if (++shown_ >= count_ || !taken_[shown_]) break;
    front_(shown_);
    const Latest& latest = latest_[shown_];
    // Reports made before the task's turn were only stored, so the last of them is shown now;
    // otherwise the bars would stay behind until the next report.
    if (latest.reported) sink_.Progress(latest.done, latest.total);
  }
}

void TaskPool::SetBudget(uint64_t budget, std::vector<uint64_t> costs) {
  std::lock_guard<std::mutex> lock(mutex_);
  budget_ = budget;
  costs_ = std::move(costs);
}

bool TaskPool::Run(size_t count, const std::function<bool(size_t)>& run,
                   const std::vector<size_t>& order) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    order_ = order;
    // An order of the wrong length, the empty default included, is replaced by index order. The
    // contents of one with the right length are not checked.
    if (order_.size() != count) {
      order_.resize(count);
      for (size_t i = 0; i < count; ++i) order_[i] = i;
    }
    next_ = 0;
    count_ = count;
    shown_ = 0;
    failed_below_ = count;
    taken_.assign(count, 0);
    finished_.assign(count, 0);
    latest_.assign(count, Latest{});
    // Costs set for another number of tasks are dropped, which leaves this Run and later ones
    // without a budget until SetBudget is called again.
    if (costs_.size() != count) costs_.clear();
    in_use_ = 0;
  }
  const auto work = [&](int) {
    ProgressSink* const before = task_sink;
    for (;;) {
      size_t index = 0;
      uint64_t cost = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // The next task in order waits for its share of the budget; the
        // ones after it wait behind it, so that the order holds.
        for (;;) {
          while (next_ < count_ && order_[next_] >= failed_below_) ++next_;
          if (next_ >= count_) break;
          cost = costs_.empty() ? 0 : costs_[order_[next_]];
          // With a budget of 100 and 50 in use, a cost of 50 goes ahead and one of 60 waits. When
          // nothing is in use any cost passes, since one of 120 would otherwise wait for ever.
          if (in_use_ == 0 || in_use_ + cost <= budget_) break;
          finished_one_.wait(lock);
        }
        if (next_ >= count_) break;
        in_use_ += cost;
        index = order_[next_++];
        taken_[index] = 1;
        // The bars move on to a task when it is taken, if every task
        // before it has finished.
        if (index == shown_) front_(index);
      }
      TaskSink place(this, index);
      task_sink = &place;
      const bool go_on = run(index);
      task_sink = before;
      std::lock_guard<std::mutex> lock(mutex_);
      // The limit only goes down: failures at 50 and then 20 leave it at 20, so tasks 0 to 19 are
      // still taken.
      if (!go_on && index < failed_below_) failed_below_ = index;
      finished_[index] = 1;
      in_use_ -= cost;
      // Wakes every waiter, as both the freed cost and a lowered failure limit can change what a
      // thread does next.
      finished_one_.notify_all();
      Advance();
    }
  };
  env_.RunOnThreads(PoolWorkers(env_, count), work);
  // Read without the lock, so it needs all workers to have ended when RunOnThreads returns.
  return failed_below_ == count;
}

}  // namespace deltaup
