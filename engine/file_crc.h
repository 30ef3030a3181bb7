// CRC-32 (the IEEE 802.3 and zlib one) of an installed file, read in
// 4096-byte chunks with each read reported to a progress sink.
#ifndef DELTAUP_ENGINE_FILE_CRC_H_
#define DELTAUP_ENGINE_FILE_CRC_H_

#include <cstdint>
#include <string>

#include "engine/progress.h"
#include "platform/env.h"

namespace deltaup {

// Sets *crc to the CRC-32 of the file's bytes and returns true, or sets it
// to 0 and returns false when the file cannot be opened. A read that fails
// part-way ends the checksum there. Progress (done, total) goes to progress,
// when given, once per read, the final empty read included.
bool ComputeFileCrc(Env& env, const std::string& name, uint32_t* crc,
                    ProgressSink* progress = nullptr);
// The same over a file already open; false when its size cannot be read.
bool ComputeFileCrc(OpenFile& file, uint32_t* crc, ProgressSink* progress = nullptr);

}  // namespace deltaup

#endif  // DELTAUP_ENGINE_FILE_CRC_H_
