// What a patcher carries, read as the patcher itself reads it, and what
// would stop it from starting or from applying a record.
#ifndef DELTAUP_TOOLS_PATCHER_INSPECTION_H_
#define DELTAUP_TOOLS_PATCHER_INSPECTION_H_

#include <iosfwd>
#include <string>
#include <vector>

#include "engine/patch_record.h"
#include "engine/release_entries.h"
#include "shell/byte_span.h"
#include "tools/named_entry.h"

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
  // The entries of a complete release, each kind in catalogue order.
  std::vector<Named<NewFileEntry>> new_files;
  std::vector<Named<RemovedFileEntry>> removed;
  std::vector<Named<LinkEntry>> links;
  std::vector<Named<ModeEntry>> modes;
  std::vector<Named<FolderEntry>> folders;
  UpdateMode update_mode = UpdateMode::kPerFile;  // also without a mode entry
  bool has_update_mode = false;
  std::vector<std::string> problems;     // one line each; none when sound
  size_t EntryCount() const {
    return new_files.size() + removed.size() + links.size() + modes.size() + folders.size();
  }
};

// The records and new files' deltas point into image, which must outlive
// the inspection.
PatcherInspection InspectPatcher(ByteSpan image);

// A resource's text: its bytes up to the first CR or NUL.
std::string TextLineOf(ByteSpan bytes);

// A CRC-32 as 8 lower-case hex digits.
std::string CrcHex(uint32_t crc);

// What is wrong with a record on its own, or "".
std::string FindRecordFault(const PatchRecord& record);

// A mode as 4 octal digits.
std::string OctalMode(uint32_t mode);

// "ALL_OR_NOTHING" or "PER_FILE", as the update mode's resource says it.
std::string UpdateModeText(UpdateMode mode);

// Title, base file, icon, then one tab-separated line per record: resource
// name, path, oldSize, newSize, oldCrc (8 hex digits), deltaLength,
// instructionCount; the update mode; a table of each kind of entry there
// is; then the problems.
void PrintInspection(std::ostream& out, const PatcherInspection& inspection);

}  // namespace deltaup

#endif  // DELTAUP_TOOLS_PATCHER_INSPECTION_H_
