#include "engine/file_crc.h"

#include <zlib.h>

#include "engine/file_chunks.h"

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

}  // namespace

bool ComputeFileCrc(Env& env, const std::string& name, uint32_t* crc) {
  *crc = 0;
  // zlib's crc32 gives the table-driven values, several bytes per step.
  uLong running = crc32(0L, Z_NULL, 0);
  const bool opened = ReadFileInChunks(
      env, name, kChunkSize, [&running](const uint8_t* bytes, size_t size) {
        running = crc32(running, bytes, static_cast<uInt>(size));
      });
  if (opened) *crc = static_cast<uint32_t>(running);
  return opened;
}

}  // namespace deltaup
