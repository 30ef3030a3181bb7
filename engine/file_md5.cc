/*
 * Feeds a file's chunks, read by name or from an open file, through one running MD5.
 */
#include "engine/file_md5.h"

#include "delta/portable/md5_stream.h"
#include "engine/file_chunks.h"

namespace deltaup {
namespace {

// Also the step of the progress reports: 200000 bytes are reported at 65536, 131072, 196608 and
// 200000, then 200000 again.
constexpr size_t kChunkSize = 64 * 1024;

template <typename ReadChunksOf>
bool ComputeMd5(Md5Digest* digest, ReadChunksOf read_chunks) {
  Md5Stream md5;
  const bool opened = read_chunks(
      [&md5](const uint8_t* bytes, size_t size) { md5.Update(bytes, size); });
  *digest = md5.Final();
  // The digest is set even on failure, so only this result tells a file that was not read from an
  // empty one.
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
