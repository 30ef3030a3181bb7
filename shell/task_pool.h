// The records of a run worked on by several threads at once, with the
// bars showing one record at a time, in order, as a run one by one does.
#ifndef DELTAUP_SHELL_TASK_POOL_H_
#define DELTAUP_SHELL_TASK_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/progress.h"
#include "platform/env.h"

namespace deltaup {

// The threads a pool of count tasks gets: one per processor, at most 8 (a
// run is bound by the disk well before that), never more than the tasks.
int PoolWorkers(Env& env, size_t count);

// The sink of the run's appliers: a pool task's progress goes to the
// task's place in its pool, any other's to the run's sink.
class PoolProgress : public ProgressSink {
 public:
  explicit PoolProgress(ProgressSink& run_sink) : run_sink_(run_sink) {}
  void Progress(uint32_t done, uint32_t total) override;

 private:
  ProgressSink& run_sink_;
};

// While one lives, the progress of its thread's task goes nowhere: work
// done ahead of its turn (a stage during the check), whose own turn then
// passes at once.
class MutedProgress {
 public:
  MutedProgress();
  ~MutedProgress();
  MutedProgress(const MutedProgress&) = delete;
  MutedProgress& operator=(const MutedProgress&) = delete;

 private:
  ProgressSink* before_;
};

class TaskPool {
 public:
  // What the pool shows: front(i) is called once for each task i, in
  // order, when every task before it has finished, and from then on task
  // i's progress goes to sink. Both are called under the pool's lock, one
  // at a time, from whichever thread.
  TaskPool(Env& env, ProgressSink& sink, std::function<void(size_t)> front);

  // Runs run(0) to run(count - 1) on PoolWorkers threads, taken in the
  // order of `order` (a permutation of the indices; index order when
  // empty), largest work first say, so that no big task starts last. What
  // a task reports to a PoolProgress reaches its place. When a task
  // returns false, no task of a higher index is taken any more; those of
  // lower ones still are, so that the lowest failing index is the one a
  // run one by one meets first. True when every task ran and returned
  // true.
  bool Run(size_t count, const std::function<bool(size_t)>& run,
           const std::vector<size_t>& order = {});

  // From the next Run on: task i needs costs[i] of budget bytes while it
  // runs; a task whose cost does not fit beside those running waits until
  // it does, or runs alone. No costs (the default): no budget.
  void SetBudget(uint64_t budget, std::vector<uint64_t> costs);

 private:
  class TaskSink : public ProgressSink {
   public:
    TaskSink(TaskPool* pool, size_t index) : pool_(pool), index_(index) {}
    void Progress(uint32_t done, uint32_t total) override;

   private:
    TaskPool* pool_;
    size_t index_;
  };
  struct Latest {
    bool reported = false;
    uint32_t done = 0;
    uint32_t total = 0;
  };

  void Report(size_t index, uint32_t done, uint32_t total);
  // Under mutex_: moves the front past every finished task.
  void Advance();

  Env& env_;
  ProgressSink& sink_;
  std::function<void(size_t)> front_;
  std::mutex mutex_;
  std::condition_variable finished_one_;
  uint64_t budget_ = 0;
  std::vector<uint64_t> costs_;  // empty: no budget
  uint64_t in_use_ = 0;          // the costs of the tasks running
  std::vector<size_t> order_;  // the taking order
  size_t next_ = 0;            // in order_: the next to take
  size_t count_ = 0;           // tasks of this Run
  size_t shown_ = 0;           // the task the bars show (count_ when none)
  size_t failed_below_ = 0;    // lowest index that returned false, or count_
  std::vector<char> taken_;
  std::vector<char> finished_;
  std::vector<Latest> latest_;
};

}  // namespace deltaup

#endif  // DELTAUP_SHELL_TASK_POOL_H_
