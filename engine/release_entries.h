// The entries a complete release carries beside its patch records: new
// files, removed files, symbolic links, mode changes, folders, and the mode
// of the update. Each is one resource of its own type; its name orders it
// among its kind, as a record's does. The bytes of each, little-endian:
//
//   four u32 words | texts, each ended by 1 to 4 zero bytes up to a
//   multiple of 4 | the rest (a new file's delta)
//
//   PATCH_NEWFILE  newSize, mode, deltaLength, 0 | path | delta
//   PATCH_REMOVE   size, crc, 0, 0 | path
//   PATCH_LINK     flags, 0, 0, 0 | path, old target, new target
//   PATCH_MODE     size, crc, old mode, new mode | path
//   PATCH_FOLDER   action, 0, 0, 0 | path
//   PATCH_UPDATEMODE  the text "ALL_OR_NOTHING" or "PER_FILE", then CR LF
//
// Paths are a record's ("\" between components, checked alike); link
// targets are the link's own text ("/" between components). A new file's
// delta is an xdelta 1.1 delta with no source.
#ifndef DELTAUP_ENGINE_RELEASE_ENTRIES_H_
#define DELTAUP_ENGINE_RELEASE_ENTRIES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace deltaup {

inline constexpr std::string_view kNewFileType = "PATCH_NEWFILE";
inline constexpr std::string_view kRemovedFileType = "PATCH_REMOVE";
inline constexpr std::string_view kLinkType = "PATCH_LINK";
inline constexpr std::string_view kModeType = "PATCH_MODE";
inline constexpr std::string_view kFolderType = "PATCH_FOLDER";
inline constexpr std::string_view kUpdateModeType = "PATCH_UPDATEMODE";
inline constexpr std::string_view kUpdateModeName = "MODE";

// The permission bits an entry may set.
constexpr uint32_t kModeBits = 0777;

// A file only the new release has. delta points into the entry's bytes.
struct NewFileEntry {
  std::string path;
  uint32_t size = 0;
  uint32_t mode = 0644;
  const uint8_t* delta = nullptr;
  uint32_t delta_length = 0;
};

// A file only the old release has; removed only when it still has this
// size and CRC-32.
struct RemovedFileEntry {
  std::string path;
  uint32_t size = 0;
  uint32_t crc = 0;
};

// A symbolic link made, changed or removed: old_target is empty for a new
// link, new_target for a removed one.
struct LinkEntry {
  static constexpr uint32_t kMayLeaveTree = 1;  // the publisher allowed it
  std::string path;
  std::string old_target;
  std::string new_target;
  uint32_t flags = 0;
};

// A file whose bytes did not change but whose permission bits did.
struct ModeEntry {
  std::string path;
  uint32_t size = 0;
  uint32_t crc = 0;
  uint32_t old_mode = 0;
  uint32_t new_mode = 0;
};

// An empty folder that appears, or disappears (removed only when empty).
struct FolderEntry {
  enum Action : uint32_t { kCreate = 0, kRemove = 1 };
  std::string path;
  Action action = kCreate;
};

enum class UpdateMode { kPerFile, kAllOrNothing };

// Each decoder checks the bytes (sizes, terminators, the paths as a
// record's, targets, modes) and returns false with a reason otherwise.
bool DecodeNewFileEntry(const uint8_t* data, size_t size, NewFileEntry* entry,
                        std::string* problem);
bool DecodeRemovedFileEntry(const uint8_t* data, size_t size,
                            RemovedFileEntry* entry, std::string* problem);
bool DecodeLinkEntry(const uint8_t* data, size_t size, LinkEntry* entry,
                     std::string* problem);
bool DecodeModeEntry(const uint8_t* data, size_t size, ModeEntry* entry,
                     std::string* problem);
bool DecodeFolderEntry(const uint8_t* data, size_t size, FolderEntry* entry,
                       std::string* problem);
bool DecodeUpdateMode(const uint8_t* data, size_t size, UpdateMode* mode);

std::vector<uint8_t> EncodeNewFileEntry(const std::string& path, uint32_t size,
                                        uint32_t mode,
                                        const std::vector<uint8_t>& delta);
std::vector<uint8_t> EncodeRemovedFileEntry(const RemovedFileEntry& entry);
std::vector<uint8_t> EncodeLinkEntry(const LinkEntry& entry);
std::vector<uint8_t> EncodeModeEntry(const ModeEntry& entry);
std::vector<uint8_t> EncodeFolderEntry(const FolderEntry& entry);
std::vector<uint8_t> EncodeUpdateMode(UpdateMode mode);

// Whether target, taken from the folder of the link at path ("\" between
// its components), stays inside the tree: relative, never climbing above
// the root.
bool LinkTargetStaysInTree(const std::string& path, const std::string& target);

}  // namespace deltaup

#endif  // DELTAUP_ENGINE_RELEASE_ENTRIES_H_
