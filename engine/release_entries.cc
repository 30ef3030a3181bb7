/*
 * Turns release entries into bytes and back, and refuses entries whose contents break the rules.
 * Each binary decoder has ReadParts split the bytes into four words, the texts and the rest, then
 * copies these into its entry and checks path, modes or link targets. The encoders all go through
 * Encode, except the update mode's, which is plain text. They check almost nothing, so the
 * decoders are where the rules are held. A decoder may fill part of its entry before it returns
 * false, so the entry counts only after true.
 */
#include "engine/release_entries.h"

#include <array>
#include <cstring>

#include "engine/patch_record.h"

namespace deltaup {
namespace {

constexpr size_t kWordsSize = 16;
constexpr size_t kMaxTargetLength = 4095;

using Words = std::array<uint32_t, 4>;

// An entry's parts, read from its bytes without going past them.
struct EntryParts {
  // The words and texts are copies, but rest points into the caller's bytes and is valid only as
  // long as they are.
  Words words{};
  std::vector<std::string> texts;
  const uint8_t* rest = nullptr;
  size_t rest_size = 0;
};

// Built byte by byte, so neither the alignment of p nor the host's byte order matters: 01 02 00 00
// gives 513. Each byte is widened before its shift, since p[3] << 24 could overflow a plain int.
uint32_t WordAt(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
         uint32_t{p[3]} << 24;
}

// Expects exactly text_count texts after the header; whatever follows them becomes rest.
// Throughout the loop offset stays at or below size, so size - offset can't wrap around.
bool ReadParts(const uint8_t* data, size_t size, size_t text_count,
               EntryParts* parts, std::string* problem) {
  if (size < kWordsSize) {
    *problem = "shorter than its header";
    return false;
  }
  for (size_t i = 0; i < 4; ++i) parts->words[i] = WordAt(data + 4 * i);
  size_t offset = kWordsSize;
  for (size_t i = 0; i < text_count; ++i) {
    const void* end = std::memchr(data + offset, 0, size - offset);
    if (end == nullptr) {
      *problem = "a text not ended by a zero byte";
      return false;
    }
    const size_t length = static_cast<const uint8_t*>(end) - (data + offset);
    parts->texts.emplace_back(reinterpret_cast<const char*>(data + offset), length);
    // Rounds the text and its zero byte up to a multiple of 4: length 3 takes 4 bytes, length 4
    // takes 8, an empty text takes 4.
    const size_t padded = (length + 4) & ~size_t{3};
    // The zero byte was found inside the entry, but the padding after it may still be cut off;
    // without this check offset could pass size.
    if (padded > size - offset) {
      *problem = "a text's padding runs past the entry";
      return false;
    }
    offset += padded;
  }
  parts->rest = data + offset;
  parts->rest_size = size - offset;
  return true;
}

bool PathIsSound(const std::string& path, std::string* problem) {
  const RecordProblem found = FindPathProblem(path);
  if (found == RecordProblem::kNone) return true;
  *problem = DescribeRecordProblem(found);
  return false;
}

bool ModeIsSound(uint32_t mode, std::string* problem) {
  // Any bit outside kModeBits fails, so 04755 is refused for its set-user bit while 0755 passes.
  if ((mode & ~kModeBits) == 0) return true;
  *problem = "a mode beyond the permission bits";
  return false;
}

// Reads entry.flags and entry.path, so both must be filled in before the call. An empty target
// passes, as it stands for a link that is new or removed.
bool TargetIsSound(const LinkEntry& entry, const std::string& target,
                   std::string* problem) {
  if (target.size() > kMaxTargetLength) {
    *problem = "a link target too long";
    return false;
  }
  for (char c : target) {
    // Where char is signed, bytes from 0x80 up are negative; without the cast they would count as
    // below 0x20 and UTF-8 targets would be refused.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      *problem = "a link target with a control character";
      return false;
    }
  }
  if ((entry.flags & LinkEntry::kMayLeaveTree) == 0 &&
      !LinkTargetStaysInTree(entry.path, target)) {
    *problem = "a link target that leaves the product";
    return false;
  }
  return true;
}

void PutWord(std::vector<uint8_t>* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Writes the layout ReadParts reads. An empty result means failure, as a real entry has at least
// its 16 header bytes.
std::vector<uint8_t> Encode(const Words& words,
                            const std::vector<std::string>& texts,
                            const std::vector<uint8_t>& rest = {}) {
  std::vector<uint8_t> out;
  for (uint32_t word : words) PutWord(&out, word);
  for (const std::string& text : texts) {
    // The reader ends a text at its first zero byte, so one inside the text would shift everything
    // after it.
    if (text.find('\0') != std::string::npos) return {};
    out.insert(out.end(), text.begin(), text.end());
    // Adds 1 to 4 zero bytes, never none, so that each text is ended: 5 characters get 3, 4
    // characters get 4. This must agree with the rounding in ReadParts.
    out.resize(out.size() + 4 - text.size() % 4, 0);
  }
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

}  // namespace

bool DecodeNewFileEntry(const uint8_t* data, size_t size, NewFileEntry* entry,
                        std::string* problem) {
  EntryParts parts;
  if (!ReadParts(data, size, 1, &parts, problem)) return false;
  entry->path = parts.texts[0];
  entry->size = parts.words[0];
  entry->mode = parts.words[1];
  entry->delta_length = parts.words[2];
  // Not a copy: the caller must keep data alive for as long as it uses entry->delta.
  entry->delta = parts.rest;
  if (parts.rest_size < entry->delta_length) {
    *problem = "shorter than its delta length says";
    return false;
  }
  return PathIsSound(entry->path, problem) && ModeIsSound(entry->mode, problem);
}

bool DecodeRemovedFileEntry(const uint8_t* data, size_t size,
                            RemovedFileEntry* entry, std::string* problem) {
  EntryParts parts;
  if (!ReadParts(data, size, 1, &parts, problem)) return false;
  entry->path = parts.texts[0];
  entry->size = parts.words[0];
  entry->crc = parts.words[1];
  return PathIsSound(entry->path, problem);
}

bool DecodeLinkEntry(const uint8_t* data, size_t size, LinkEntry* entry,
                     std::string* problem) {
  EntryParts parts;
  if (!ReadParts(data, size, 3, &parts, problem)) return false;
  entry->flags = parts.words[0];
  entry->path = parts.texts[0];
  entry->old_target = parts.texts[1];
  entry->new_target = parts.texts[2];
  if (entry->old_target.empty() && entry->new_target.empty()) {
    *problem = "a link with neither an old nor a new target";
    return false;
  }
  // The path is checked first, because the target checks count the folders in it.
  return PathIsSound(entry->path, problem) &&
         TargetIsSound(*entry, entry->old_target, problem) &&
         TargetIsSound(*entry, entry->new_target, problem);
}

bool DecodeModeEntry(const uint8_t* data, size_t size, ModeEntry* entry,
                     std::string* problem) {
  EntryParts parts;
  if (!ReadParts(data, size, 1, &parts, problem)) return false;
  entry->path = parts.texts[0];
  entry->size = parts.words[0];
  entry->crc = parts.words[1];
  entry->old_mode = parts.words[2];
  entry->new_mode = parts.words[3];
  return PathIsSound(entry->path, problem) &&
         ModeIsSound(entry->old_mode, problem) &&
         ModeIsSound(entry->new_mode, problem);
}

bool DecodeFolderEntry(const uint8_t* data, size_t size, FolderEntry* entry,
                       std::string* problem) {
  EntryParts parts;
  if (!ReadParts(data, size, 1, &parts, problem)) return false;
  entry->path = parts.texts[0];
  // The word is unsigned, so one comparison leaves just kCreate and kRemove, and it has to come
  // before the cast to the enum.
  if (parts.words[0] > FolderEntry::kRemove) {
    *problem = "an unknown folder action";
    return false;
  }
  entry->action = static_cast<FolderEntry::Action>(parts.words[0]);
  return PathIsSound(entry->path, problem);
}

// The text must match in full, CR LF included; on false *mode is left as it was.
bool DecodeUpdateMode(const uint8_t* data, size_t size, UpdateMode* mode) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text == "ALL_OR_NOTHING\r\n") {
    *mode = UpdateMode::kAllOrNothing;
  } else if (text == "PER_FILE\r\n") {
    *mode = UpdateMode::kPerFile;
  } else {
    return false;
  }
  return true;
}

std::vector<uint8_t> EncodeNewFileEntry(const std::string& path, uint32_t size,
                                        uint32_t mode,
                                        const std::vector<uint8_t>& delta) {
  // The length has to fit its u32 word; a longer delta gives the empty result instead of a
  // truncated length.
  if (delta.size() > UINT32_MAX) return {};
  return Encode({size, mode, static_cast<uint32_t>(delta.size()), 0}, {path},
                delta);
}

std::vector<uint8_t> EncodeRemovedFileEntry(const RemovedFileEntry& entry) {
  return Encode({entry.size, entry.crc, 0, 0}, {entry.path});
}

std::vector<uint8_t> EncodeLinkEntry(const LinkEntry& entry) {
  return Encode({entry.flags, 0, 0, 0},
                {entry.path, entry.old_target, entry.new_target});
}

std::vector<uint8_t> EncodeModeEntry(const ModeEntry& entry) {
  return Encode({entry.size, entry.crc, entry.old_mode, entry.new_mode},
                {entry.path});
}

std::vector<uint8_t> EncodeFolderEntry(const FolderEntry& entry) {
  return Encode({entry.action, 0, 0, 0}, {entry.path});
}

std::vector<uint8_t> EncodeUpdateMode(UpdateMode mode) {
  const std::string text =
      mode == UpdateMode::kAllOrNothing ? "ALL_OR_NOTHING\r\n" : "PER_FILE\r\n";
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Works on the text alone and asks no file system. For a link at "a\b" the depth starts at 1:
// "../c" goes to 0 and back to 1 and stays inside, while "../../c" reaches -1 and leaves.
bool LinkTargetStaysInTree(const std::string& path, const std::string& target) {
  if (target.empty()) return true;
  if (target[0] == '/') return false;
  // The depth of the link's folder below the root, then each component.
  long depth = 0;
  for (char c : path) depth += c == '\\';
  size_t start = 0;
  // With <= the loop also takes the empty component after a final slash, which changes nothing;
  // after the last component start is size + 1 and the loop ends.
  while (start <= target.size()) {
    size_t end = target.find('/', start);
    if (end == std::string::npos) end = target.size();
    const std::string_view component(target.data() + start, end - start);
    if (component == "..") {
      // Tested at each step, not just at the end: from "a", "x/../../y" goes 1, 0, -1 and would be
      // back at 0 after "y".
      if (--depth < 0) return false;
    } else if (!component.empty() && component != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace deltaup
