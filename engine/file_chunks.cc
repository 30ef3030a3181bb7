#include "engine/file_chunks.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/progress.h"

namespace deltaup {
namespace {

// Sets *bytes to the next chunk of up to chunk_size bytes and returns its
// size; 0 at the end of the file or when a read fails.
using ChunkReader = std::function<uint32_t(size_t chunk_size, const uint8_t** bytes)>;

// The loop of both kinds of file: every chunk to consume, every read
// reported.
void ReadChunks(uint32_t total, size_t chunk_size, const ChunkReader& read,
                const ChunkConsumer& consume, ProgressSink* progress) {
  ProgressSink ignored;
  ProgressSink& sink = progress ? *progress : ignored;
  const uint8_t* bytes = nullptr;
  uint32_t n = read(chunk_size, &bytes);
  uint32_t done = n;
  sink.Progress(done, total);
  while (n > 0) {
    consume(bytes, n);
    n = read(chunk_size, &bytes);
    done += n;
    sink.Progress(done, total);
  }
}

class BlockReader {
 public:
  // No larger than the file, and not cleared first: a fresh page costs a
  // fault, and small files are the most.
  BlockReader(OpenFile& file, uint64_t size)
      : file_(file),
        block_size_(static_cast<size_t>(std::max<uint64_t>(1, std::min<uint64_t>(size + 1, kBlockSize)))),
        block_(new uint8_t[block_size_]) {}

  // The next chunk of up to chunk_size bytes, where it lies in the block
  // (valid until the next call); 0 at the end of the file or when a read
  // fails.
  uint32_t Read(size_t chunk_size, const uint8_t** bytes) {
    if (start_ == end_ && !Fill()) return 0;
    const size_t take = std::min(chunk_size, end_ - start_);
    *bytes = block_.get() + start_;
    start_ += take;
    return static_cast<uint32_t>(take);
  }

 private:
  // Small enough to stay in the processor's cache between the system's copy
  // and the checksum (a 143 MB file's CRC: 37 ms against 43 with 1 MiB).
  static constexpr size_t kBlockSize = 1 << 18;

  bool Fill() {
    size_t got = 0;
    if (!file_.ReadAt(offset_, block_.get(), block_size_, &got).ok()) {
      return false;
    }
    offset_ += got;
    start_ = 0;
    end_ = got;
    return got > 0;
  }

  OpenFile& file_;
  size_t block_size_;
  std::unique_ptr<uint8_t[]> block_;
  uint64_t offset_ = 0;
  size_t start_ = 0;
  size_t end_ = 0;
};

}  // namespace

bool ReadFileInChunks(Env& env, const std::string& name, size_t chunk_size,
                      const ChunkConsumer& consume, ProgressSink* progress) {
  std::unique_ptr<SequentialFile> file;
  if (!env.NewSequentialFile(name, &file).ok()) return false;
  uint64_t size = 0;
  file->Size(&size);
  std::vector<uint8_t> buffer(chunk_size);
  ReadChunks(
      static_cast<uint32_t>(size), chunk_size,
      [&file, &buffer](size_t count, const uint8_t** bytes) {
        size_t got = 0;
        *bytes = buffer.data();
        if (!file->Read(buffer.data(), count, &got).ok()) return 0u;
        return static_cast<uint32_t>(got);
      },
      consume, progress);
  return true;
}

bool ReadOpenFileInChunks(OpenFile& file, size_t chunk_size, const ChunkConsumer& consume,
                          ProgressSink* progress) {
  uint64_t size = 0;
  if (!file.Size(&size).ok()) return false;
  // Read from the system in large blocks, handed out a chunk at a time, so
  // that small chunks cost few system calls.
  BlockReader reader(file, size);
  ReadChunks(
      static_cast<uint32_t>(size), chunk_size,
      [&reader](size_t count, const uint8_t** bytes) { return reader.Read(count, bytes); }, consume,
      progress);
  return true;
}

}  // namespace deltaup
