#include "engine/file_crc.h"

#ifdef _WIN32
#include <zlib.h>
#else
#include <libdeflate.h>
#endif

#include "engine/file_chunks.h"

namespace deltaup {
namespace {

constexpr size_t kChunkSize = 4096;

// The same values either way; mingw has no libdeflate.
uint32_t Crc32(uint32_t running, const uint8_t* bytes, size_t size) {
#ifdef _WIN32
  while (size > 0) {
    const uInt part = static_cast<uInt>(size > 0x40000000u ? 0x40000000u : size);
    running = static_cast<uint32_t>(crc32(running, bytes, part));
    bytes += part;
    size -= part;
  }
  return running;
#else
  return libdeflate_crc32(running, bytes, size);
#endif
}

template <typename ReadChunksOf>
bool ComputeCrc(uint32_t* crc, ReadChunksOf read_chunks) {
  *crc = 0;
  // libdeflate's CRC-32 gives the table-driven values (zlib's crc32 too),
  // with carry-less multiplication where the processor has it: several
  // times faster than zlib, so the pass is bound by reading.
  uint32_t running = 0;
  const bool opened = read_chunks([&running](const uint8_t* bytes, size_t size) {
    running = Crc32(running, bytes, size);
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
