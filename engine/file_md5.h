// MD5 (RFC 1321) of an installed file, for telling a file that already is
// the new version: the delta's control carries the new version's digest.
#ifndef DELTAUP_ENGINE_FILE_MD5_H_
#define DELTAUP_ENGINE_FILE_MD5_H_

#include <array>
#include <cstdint>
#include <string>

#include "engine/progress.h"
#include "platform/env.h"

namespace deltaup {

using Md5Digest = std::array<uint8_t, 16>;

// Sets *digest to the MD5 of the file's bytes and returns true, or returns
// false when the file cannot be opened. A read that fails part-way ends the
// digest there. Progress goes to progress as for ComputeFileCrc.
bool ComputeFileMd5(Env& env, const std::string& name, Md5Digest* digest,
                    ProgressSink* progress = nullptr);
// The same over a file already open; false when its size cannot be read.
bool ComputeFileMd5(OpenFile& file, Md5Digest* digest, ProgressSink* progress = nullptr);

}  // namespace deltaup

#endif  // DELTAUP_ENGINE_FILE_MD5_H_
