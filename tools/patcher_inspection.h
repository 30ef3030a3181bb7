// What a patcher carries, read as the patcher itself reads it, and what
// would stop it from starting or from applying a record.
#ifndef DELTAUP_TOOLS_PATCHER_INSPECTION_H_
#define DELTAUP_TOOLS_PATCHER_INSPECTION_H_

#include <iosfwd>
#include <string>
#include <vector>

#include "engine/patch_record.h"
#include "shell/byte_span.h"

namespace deltaup {

struct InspectedRecord {
  std::string name;
  PatchRecord record;
};

struct PatcherInspection {
  std::string title;
  std::string base_file;
  size_t icon_size = 0;
  std::vector<InspectedRecord> records;  // catalogue order
  std::vector<std::string> problems;     // one line each; none when sound
};

// The records point into image, which must outlive the inspection.
PatcherInspection InspectPatcher(ByteSpan image);

// A resource's text: its bytes up to the first CR or NUL.
std::string TextLineOf(ByteSpan bytes);

// A CRC-32 as 8 lower-case hex digits.
std::string CrcHex(uint32_t crc);

// What is wrong with a record on its own, or "".
std::string FindRecordFault(const PatchRecord& record);

// Title, base file, icon, then one tab-separated line per record: resource
// name, path, oldSize, newSize, oldCrc (8 hex digits), deltaLength,
// instructionCount; then the problems.
void PrintInspection(std::ostream& out, const PatcherInspection& inspection);

}  // namespace deltaup

#endif  // DELTAUP_TOOLS_PATCHER_INSPECTION_H_
