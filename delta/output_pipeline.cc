#include "delta/output_pipeline.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace deltaup::delta {

namespace {

// Blocks small enough that the digest and the writing of an output of a few
// MB start while it is built. A block that both threads are done with is
// the next to be filled, so that as long as they keep up only a few blocks
// are ever touched: fresh pages cost a fault each.
const size_t kBlockBytes = 1u << 20;
const size_t kBlockCount = 8;
// A durable pipeline syncs the file after every this many bytes written: a
// disk that caches writes then stores them while the output is still being
// built, instead of all at the final sync.
const uint64_t kSyncBytes = 32u << 20;

struct Block {
  // Left uninitialised: a small output touches only what it uses.
  std::unique_ptr<guint8[]> bytes{new guint8[kBlockBytes]};
  size_t used = 0;
  bool digest = true;
};

}  // namespace

struct OutputPipeline {
  int fd;
  Md5Context* ctx;
  Block blocks[kBlockCount];
  Block* filling = &blocks[0];  // the appending thread's own
  // The blocks handed over, by sequence number; blocks before both the
  // digested and the written one are free again, the last freed on top.
  Block* handed_over[kBlockCount] = {};
  Block* free_blocks[kBlockCount] = {};
  size_t free_count = 0;
  // Sequence numbers: blocks handed over, digested, written and freed.
  uint64_t submitted = 0;
  uint64_t digested = 0;
  uint64_t written = 0;
  uint64_t freed = 0;
  uint64_t file_offset = 0;    // the writer's own
  uint64_t bytes_written = 0;  // file_offset, as the other threads may read it
  // Set under the mutex; read without it by the appending thread.
  std::atomic<int> write_error{0};
  bool stopping = false;
  std::mutex mutex;
  std::condition_variable changed;
  std::thread digester;
  std::thread writer;
  std::thread syncer;

  OutputPipeline() {
    for (size_t i = kBlockCount - 1; i > 0; i--) free_blocks[free_count++] = &blocks[i];
  }

  Block& in_turn(uint64_t sequence) { return *handed_over[sequence % kBlockCount]; }

  // Called with the mutex held after either thread has finished a block.
  void FreeFinished() {
    const uint64_t done = digested < written ? digested : written;
    for (; freed < done; freed++) free_blocks[free_count++] = &in_turn(freed);
  }

  void DigestLoop() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return digested < submitted || stopping; });
      if (digested == submitted) return;
      Block& block = in_turn(digested);
      lock.unlock();
      if (block.digest && block.used > 0) Md5Update(ctx, block.bytes.get(), block.used);
      lock.lock();
      digested += 1;
      FreeFinished();
      changed.notify_all();
    }
  }

  void WriteLoop() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return written < submitted || stopping; });
      if (written == submitted) return;
      Block& block = in_turn(written);
      bool failed = write_error != 0;
      lock.unlock();
      int error = failed ? 0 : WriteBlock(block);
      lock.lock();
      if (error != 0) write_error = error;
      written += 1;
      bytes_written = file_offset;
      FreeFinished();
      changed.notify_all();
    }
  }

  // The last stretch is left to the caller's own sync.
  void SyncLoop() {
    std::unique_lock<std::mutex> lock(mutex);
    uint64_t synced = 0;
    for (;;) {
      changed.wait(lock, [&] { return bytes_written - synced >= kSyncBytes || stopping; });
      if (stopping) return;
      const uint64_t upto = bytes_written;
      lock.unlock();
      const int error = fdatasync(fd) == 0 ? 0 : errno;
      lock.lock();
      synced = upto;
      // EINVAL and EROFS: a pipe or the like, which has nothing to store.
      if (error != 0 && error != EINVAL && error != EROFS && write_error == 0) {
        write_error = error;
      }
    }
  }

  int WriteBlock(const Block& block) {
    size_t done = 0;
    while (done < block.used) {
      ssize_t n = write(fd, block.bytes.get() + done, block.used - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n < 0 ? errno : EIO;
      done += static_cast<size_t>(n);
    }
    // Start the write-back now, so that a final fsync finds little to do.
    sync_file_range(fd, file_offset, block.used, SYNC_FILE_RANGE_WRITE);
    file_offset += block.used;
    return 0;
  }

  // Hands the filling block to the threads and waits for a free one.
  void Submit() {
    std::unique_lock<std::mutex> lock(mutex);
    Submit(lock);
  }

  void Submit(std::unique_lock<std::mutex>& lock) {
    handed_over[submitted % kBlockCount] = filling;
    submitted += 1;
    changed.notify_all();
    changed.wait(lock, [&] { return free_count > 0; });
    filling = free_blocks[--free_count];
    filling->used = 0;
  }
};

OutputPipeline* StartOutputPipeline(int fd, Md5Context* ctx, bool durable) {
  OutputPipeline* pipeline = new OutputPipeline;
  pipeline->fd = fd;
  pipeline->ctx = ctx;
  pipeline->digester = std::thread(&OutputPipeline::DigestLoop, pipeline);
  pipeline->writer = std::thread(&OutputPipeline::WriteLoop, pipeline);
  if (durable) pipeline->syncer = std::thread(&OutputPipeline::SyncLoop, pipeline);
  return pipeline;
}

// The filling block belongs to the appending thread until it is handed
// over, so only a handover takes the mutex.
bool AppendToOutputPipeline(OutputPipeline* pipeline, const guint8* bytes, size_t count,
                            bool digest) {
  while (count > 0) {
    const int error = pipeline->write_error.load(std::memory_order_relaxed);
    if (error != 0) {
      errno = error;
      return false;
    }
    Block* block = pipeline->filling;
    if (block->used > 0 && block->digest != digest) {
      pipeline->Submit();
      block = pipeline->filling;
    }
    block->digest = digest;
    size_t n = kBlockBytes - block->used;
    if (n > count) n = count;
    memcpy(block->bytes.get() + block->used, bytes, n);
    block->used += n;
    bytes += n;
    count -= n;
    if (block->used == kBlockBytes) pipeline->Submit();
  }
  return true;
}

void DrainOutputPipelineDigest(OutputPipeline* pipeline) {
  std::unique_lock<std::mutex> lock(pipeline->mutex);
  if (pipeline->filling->used > 0) pipeline->Submit(lock);
  pipeline->changed.wait(lock, [&] { return pipeline->digested == pipeline->submitted; });
}

bool FinishOutputPipeline(OutputPipeline* pipeline) {
  {
    std::unique_lock<std::mutex> lock(pipeline->mutex);
    if (pipeline->filling->used > 0) pipeline->Submit(lock);
    pipeline->stopping = true;
    pipeline->changed.notify_all();
  }
  pipeline->digester.join();
  pipeline->writer.join();
  if (pipeline->syncer.joinable()) pipeline->syncer.join();
  int error = pipeline->write_error;
  if (close(pipeline->fd) != 0 && error == 0) error = errno;
  delete pipeline;
  if (error != 0) errno = error;
  return error == 0;
}

}  // namespace deltaup::delta
