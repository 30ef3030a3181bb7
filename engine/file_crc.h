// CRC-32 (the IEEE 802.3 and zlib one) of an installed file, read in
// 4096-byte chunks with each read reported to CurrentSink.
#ifndef DELTAUP_ENGINE_FILE_CRC_H_
#define DELTAUP_ENGINE_FILE_CRC_H_

#include <cstdint>
#include <string>

#include "platform/env.h"

namespace deltaup {

// The reflected CRC-32 table (polynomial 0xEDB88320); null until built.
extern const uint32_t* CrcTable;

// Allocates and fills CrcTable; it is never freed.
void BuildCrcTable();

// Sets *crc to the CRC-32 of the file's bytes and returns true, or sets it
// to 0 and returns false when the file cannot be opened. A read that fails
// part-way ends the checksum there. Progress (done, total) goes to
// CurrentSink once per read, the final empty read included.
bool ComputeFileCrc(Env& env, const std::string& name, uint32_t* crc);
// The same over a file already open; false when its size cannot be read.
bool ComputeFileCrc(OpenFile& file, uint32_t* crc);

}  // namespace deltaup

#endif  // DELTAUP_ENGINE_FILE_CRC_H_
