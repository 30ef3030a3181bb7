#include "engine/file_crc.h"

#include <memory>

#include <zlib.h>

#include "engine/progress.h"

namespace deltaup {

const uint32_t* CrcTable = nullptr;

void BuildCrcTable() {
  uint32_t* table = new uint32_t[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t entry = i;
    for (int round = 0; round < 8; ++round) {
      entry = (entry & 1) ? (entry >> 1) ^ 0xEDB88320u : entry >> 1;
    }
    table[i] = entry;
  }
  CrcTable = table;
}

namespace {

constexpr size_t kChunkSize = 4096;

ProgressSink& Sink() { return CurrentSink ? *CurrentSink : NullProgress; }

// Bytes of the next chunk; 0 at the end of the file or when the read fails.
uint32_t ReadChunk(SequentialFile& file, uint8_t* buffer) {
  size_t got = 0;
  if (!file.Read(buffer, kChunkSize, &got).ok()) return 0;
  return static_cast<uint32_t>(got);
}

}  // namespace

bool ComputeFileCrc(Env& env, const std::string& name, uint32_t* crc) {
  *crc = 0;
  std::unique_ptr<SequentialFile> file;
  if (!env.NewSequentialFile(name, &file).ok()) return false;
  uint64_t size = 0;
  file->Size(&size);
  const uint32_t total = static_cast<uint32_t>(size);
  uint8_t buffer[kChunkSize];
  // zlib's crc32 gives the table-driven values, several bytes per step.
  uLong running = crc32(0L, Z_NULL, 0);
  uint32_t n = ReadChunk(*file, buffer);
  uint32_t done = n;
  Sink().Progress(done, total);
  while (n > 0) {
    running = crc32(running, buffer, n);
    n = ReadChunk(*file, buffer);
    done += n;
    Sink().Progress(done, total);
  }
  *crc = static_cast<uint32_t>(running);
  return true;
}

}  // namespace deltaup
