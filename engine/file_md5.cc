#include "engine/file_md5.h"

#include <glib.h>

#include "engine/file_chunks.h"

namespace deltaup {
namespace {

constexpr size_t kChunkSize = 64 * 1024;

}  // namespace

bool ComputeFileMd5(Env& env, const std::string& name, Md5Digest* digest) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_MD5);
  const bool opened = ReadFileInChunks(
      env, name, kChunkSize, [checksum](const uint8_t* bytes, size_t size) {
        g_checksum_update(checksum, bytes, static_cast<gssize>(size));
      });
  gsize length = digest->size();
  g_checksum_get_digest(checksum, digest->data(), &length);
  g_checksum_free(checksum);
  return opened;
}

}  // namespace deltaup
