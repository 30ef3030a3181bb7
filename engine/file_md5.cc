#include "engine/file_md5.h"

#include <glib.h>

#include "engine/file_chunks.h"

namespace deltaup {
namespace {

constexpr size_t kChunkSize = 64 * 1024;

template <typename ReadChunksOf>
bool ComputeMd5(Md5Digest* digest, ReadChunksOf read_chunks) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_MD5);
  const bool opened = read_chunks([checksum](const uint8_t* bytes, size_t size) {
    g_checksum_update(checksum, bytes, static_cast<gssize>(size));
  });
  gsize length = digest->size();
  g_checksum_get_digest(checksum, digest->data(), &length);
  g_checksum_free(checksum);
  return opened;
}

}  // namespace

bool ComputeFileMd5(Env& env, const std::string& name, Md5Digest* digest, ProgressSink* progress) {
  return ComputeMd5(digest, [&](const ChunkConsumer& consume) {
    return ReadFileInChunks(env, name, kChunkSize, consume, progress);
  });
}

bool ComputeFileMd5(OpenFile& file, Md5Digest* digest, ProgressSink* progress) {
  return ComputeMd5(digest, [&](const ChunkConsumer& consume) {
    return ReadOpenFileInChunks(file, kChunkSize, consume, progress);
  });
}

}  // namespace deltaup
