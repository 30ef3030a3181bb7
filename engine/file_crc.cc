#include "engine/file_crc.h"

#include <libdeflate.h>

#include "engine/file_chunks.h"

namespace deltaup {
namespace {

constexpr size_t kChunkSize = 4096;

template <typename ReadChunksOf>
bool ComputeCrc(uint32_t* crc, ReadChunksOf read_chunks) {
  *crc = 0;
  // libdeflate's CRC-32 gives the table-driven values (zlib's crc32 too),
  // with carry-less multiplication where the processor has it: several
  // times faster than zlib, so the pass is bound by reading.
  uint32_t running = 0;
  const bool opened = read_chunks([&running](const uint8_t* bytes, size_t size) {
    running = libdeflate_crc32(running, bytes, size);
  });
  if (opened) *crc = running;
  return opened;
}

}  // namespace

bool ComputeFileCrc(Env& env, const std::string& name, uint32_t* crc, ProgressSink* progress) {
  return ComputeCrc(crc, [&](const ChunkConsumer& consume) {
    return ReadFileInChunks(env, name, kChunkSize, consume, progress);
  });
}

bool ComputeFileCrc(OpenFile& file, uint32_t* crc, ProgressSink* progress) {
  return ComputeCrc(crc, [&](const ChunkConsumer& consume) {
    return ReadOpenFileInChunks(file, kChunkSize, consume, progress);
  });
}

}  // namespace deltaup
