#include "delta/portable/output_pipeline.h"

#include <algorithm>
#include <cstring>

namespace deltaup {

OutputPipeline::OutputPipeline(ByteSink& sink, bool digest) : sink_(sink), digest_(digest) {}

OutputPipeline::~OutputPipeline() { Stop(); }

void OutputPipeline::Start() {
  started_ = true;
  if (digest_) digester_ = std::thread(&OutputPipeline::DigestLoop, this);
  writer_ = std::thread(&OutputPipeline::WriteLoop, this);
}

void OutputPipeline::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (digester_.joinable()) digester_.join();
  if (writer_.joinable()) writer_.join();
}

// Hands the filling block over and waits until the next one is free: both
// threads are done with what it held before.
void OutputPipeline::Submit() {
  if (!started_) Start();
  std::unique_lock<std::mutex> lock(mutex_);
  submitted_ += 1;
  changed_.notify_all();
  filling_ = submitted_;
  uint64_t done = 0;
  changed_.wait(lock, [&] {
    done = digest_ ? std::min(digested_, written_) : written_;
    return filling_ - done < kBlocks;
  });
  Block& next = At(filling_);
  next.used = 0;
  // A block both threads are done with is taken before a new one, so that
  // an output that the threads keep up with touches little fresh memory.
  for (uint64_t back = 1; next.bytes == nullptr && back < kBlocks && back <= filling_; ++back) {
    const uint64_t sequence = filling_ - back;
    if (sequence < done) next.bytes = std::move(At(sequence).bytes);
  }
}

bool OutputPipeline::AppendBlocks(const uint8_t* bytes, size_t count) {
  while (count > 0) {
    if (started_ && write_failed_.load(std::memory_order_relaxed)) return false;
    Block& block = At(filling_);
    if (block.bytes == nullptr) block.bytes.reset(new uint8_t[kBlockBytes]);
    const size_t fill = FillOf(filling_);
    const size_t n = std::min(count, fill - block.used);
    std::memcpy(block.bytes.get() + block.used, bytes, n);
    block.used += n;
    bytes += n;
    count -= n;
    if (block.used == fill) Submit();
  }
  return true;
}

void OutputPipeline::DigestLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return digested_ < submitted_ || stopping_; });
    if (digested_ == submitted_) return;
    Block& block = At(digested_);
    lock.unlock();
    md5_.Update(block.bytes.get(), block.used);
    lock.lock();
    digested_ += 1;
    changed_.notify_all();
  }
}

// After a failed write the blocks are still taken, unwritten, so that the
// caller is never kept waiting.
void OutputPipeline::WriteLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return written_ < submitted_ || stopping_; });
    if (written_ == submitted_) return;
    Block& block = At(written_);
    const bool failed = write_failed_.load();
    lock.unlock();
    const bool wrote = failed || sink_.Write(block.bytes.get(), block.used);
    lock.lock();
    if (!wrote) write_failed_.store(true);
    written_ += 1;
    changed_.notify_all();
  }
}

Md5Bytes OutputPipeline::Digest() {
  if (!digest_) return md5_.Final();
  if (!started_) {
    // Nothing was handed over: the one block is digested here.
    const Block& block = At(filling_);
    if (block.used > 0) md5_.Update(block.bytes.get(), block.used);
    digested_in_caller_ = true;
    return md5_.Final();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (At(filling_).used > 0 && filling_ == submitted_) {
    submitted_ += 1;
    changed_.notify_all();
  }
  changed_.wait(lock, [this] { return digested_ == submitted_; });
  return md5_.Final();
}

bool OutputPipeline::WriteInCaller() {
  const Block& block = At(filling_);
  return block.used == 0 || sink_.Write(block.bytes.get(), block.used);
}

bool OutputPipeline::Finish() {
  if (finished_) return false;
  finished_ = true;
  bool wrote = true;
  if (!started_) {
    wrote = WriteInCaller();
  } else {
    std::unique_lock<std::mutex> lock(mutex_);
    if (At(filling_).used > 0 && filling_ == submitted_) {
      submitted_ += 1;
      changed_.notify_all();
    }
    changed_.wait(lock, [this] { return written_ == submitted_; });
    wrote = !write_failed_.load();
    lock.unlock();
    Stop();
  }
  return sink_.Finish() && wrote;
}

}  // namespace deltaup
