// The output of an apply: its bytes gathered into blocks that one thread
// digests (MD5) while another writes them into the sink, so that building,
// digesting and writing a large output overlap. An output smaller than the
// first block (128 KiB, handed over early) starts no thread: it is
// digested and written by the caller.
#ifndef DELTAUP_DELTA_PORTABLE_OUTPUT_PIPELINE_H_
#define DELTAUP_DELTA_PORTABLE_OUTPUT_PIPELINE_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "delta/portable/byte_io.h"
#include "delta/portable/md5_digest.h"

namespace deltaup {

class OutputPipeline {
 public:
  // Without digest the bytes are only written (Digest is then the MD5 of
  // nothing).
  OutputPipeline(ByteSink& sink, bool digest);
  ~OutputPipeline();
  OutputPipeline(const OutputPipeline&) = delete;
  OutputPipeline& operator=(const OutputPipeline&) = delete;

  // False once a write into the sink has failed (its text: FailureText).
  // Inline while the bytes fit in the filling block short of its end, as
  // most of a delta's copies do.
  bool Append(const uint8_t* bytes, size_t count) {
    Block& block = At(filling_);
    if (block.bytes == nullptr || count >= FillOf(filling_) - block.used) {
      return AppendBlocks(bytes, count);
    }
    if (count == 0) return true;
    if (started_ && write_failed_.load(std::memory_order_relaxed)) return false;
    std::memcpy(block.bytes.get() + block.used, bytes, count);
    block.used += count;
    return true;
  }
  // The filling block's free bytes short of its end (*room of them), to be
  // written in place and passed with Filled before the next other call;
  // none before the first Append or once a write has failed.
  uint8_t* Room(size_t* room) {
    Block& block = At(filling_);
    const size_t fill = FillOf(filling_);
    if (block.bytes == nullptr || block.used + 1 >= fill ||
        (started_ && write_failed_.load(std::memory_order_relaxed))) {
      *room = 0;
      return nullptr;
    }
    *room = fill - block.used - 1;
    return block.bytes.get() + block.used;
  }
  void Filled(size_t count) { At(filling_).used += count; }
  // The MD5 of every byte appended; nothing may be appended afterwards.
  Md5Bytes Digest();
  // Writes what is left and finishes the sink; false when a write or the
  // sink's finish failed.
  bool Finish();
  std::string FailureText() const { return sink_.FailureText(); }

 private:
  static const size_t kBlockBytes = 1u << 20;
  static const size_t kFirstBlockBytes = 128u << 10;
  static const uint64_t kBlocks = 8;
  struct Block {
    std::unique_ptr<uint8_t[]> bytes;
    size_t used = 0;
  };

  Block& At(uint64_t sequence) { return blocks_[sequence % kBlocks]; }
  // The first block is handed over early, so that the digest starts soon.
  static size_t FillOf(uint64_t sequence) { return sequence == 0 ? kFirstBlockBytes : kBlockBytes; }
  bool AppendBlocks(const uint8_t* bytes, size_t count);
  void Submit();
  void Start();
  void Stop();
  void DigestLoop();
  void WriteLoop();
  bool WriteInCaller();

  ByteSink& sink_;
  bool digest_;
  Md5Digest md5_;
  Block blocks_[kBlocks];
  uint64_t filling_ = 0;  // the caller's block, by sequence number
  bool started_ = false;
  bool digested_in_caller_ = false;
  bool finished_ = false;
  // Under mutex_: blocks handed over, digested and written, and whether a
  // write failed.
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t submitted_ = 0;
  uint64_t digested_ = 0;
  uint64_t written_ = 0;
  // Also read without the lock by the caller, which needs no exact moment.
  std::atomic<bool> write_failed_{false};
  bool stopping_ = false;
  std::thread digester_;
  std::thread writer_;
};

}  // namespace deltaup

#endif  // DELTAUP_DELTA_PORTABLE_OUTPUT_PIPELINE_H_
