#include "engine/file_chunks.h"

#include <memory>
#include <vector>

#include "engine/progress.h"

namespace deltaup {
namespace {

ProgressSink& Sink() { return CurrentSink ? *CurrentSink : NullProgress; }

// Bytes of the next chunk; 0 at the end of the file or when the read fails.
uint32_t ReadChunk(SequentialFile& file, std::vector<uint8_t>& buffer) {
  size_t got = 0;
  if (!file.Read(buffer.data(), buffer.size(), &got).ok()) return 0;
  return static_cast<uint32_t>(got);
}

}  // namespace

bool ReadFileInChunks(Env& env, const std::string& name, size_t chunk_size,
                      const ChunkConsumer& consume) {
  std::unique_ptr<SequentialFile> file;
  if (!env.NewSequentialFile(name, &file).ok()) return false;
  uint64_t size = 0;
  file->Size(&size);
  const uint32_t total = static_cast<uint32_t>(size);
  std::vector<uint8_t> buffer(chunk_size);
  uint32_t n = ReadChunk(*file, buffer);
  uint32_t done = n;
  Sink().Progress(done, total);
  while (n > 0) {
    consume(buffer.data(), n);
    n = ReadChunk(*file, buffer);
    done += n;
    Sink().Progress(done, total);
  }
  return true;
}

}  // namespace deltaup
