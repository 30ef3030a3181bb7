/*
 * Turns a header, a path and a delta into the bytes of one record, and reads and checks such bytes
 * in place. Writer and reader both take the delta's position from PaddedPathSize, so they must
 * change together. The encoder refuses only a zero byte in the path or an oversized delta; the
 * form of the path is judged on reading, when FindProblem has found the lengths sound and hands
 * the text to FindPathProblem.
 */
#include "engine/patch_record.h"

#include <cstring>

namespace deltaup {
namespace {

// The path field's size: the text, then 1 to 4 zero bytes up to a multiple
// of 4.
size_t PaddedPathSize(size_t path_length) { return (path_length + 4) & ~size_t{3}; }

// Bytes from 0x80 up are not control characters, so UTF-8 text passes.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

// The first match wins: "C:/a" is reported as kPathDrive, not kPathSlash.
RecordProblem FindPathProblem(const std::string& path) {
  if (path.empty()) return RecordProblem::kPathEmpty;
  if (path[0] == '\\') return RecordProblem::kPathAbsolute;
  if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':') {
    return RecordProblem::kPathDrive;
  }
  for (char c : path) {
    if (c == '/') return RecordProblem::kPathSlash;
    if (IsControl(static_cast<unsigned char>(c))) {
      return RecordProblem::kPathControlCharacter;
    }
  }
  size_t start = 0;
  // Equality is let in so that a trailing separator counts: for "Data\" start becomes 5, the size,
  // and the last component is empty.
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(start, end - start);
    if (component.empty() || component == "." || component == "..") {
      return RecordProblem::kPathBadComponent;
    }
    start = end + 1;
  }
  return RecordProblem::kNone;
}

namespace {

void PutField(std::vector<uint8_t>* out, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    (*out)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

}  // namespace

const char* DescribeRecordProblem(RecordProblem problem) {
  switch (problem) {
    case RecordProblem::kNone:
      return "sound";
    case RecordProblem::kShorterThanHeader:
      return "shorter than its header";
    case RecordProblem::kPathNotTerminated:
      return "path not ended by a zero byte";
    case RecordProblem::kShorterThanDelta:
      return "shorter than its path and delta length say";
    case RecordProblem::kPathEmpty:
      return "empty path";
    case RecordProblem::kPathAbsolute:
      return "absolute path";
    case RecordProblem::kPathDrive:
      return "path with a drive";
    case RecordProblem::kPathSlash:
      return "path with a \"/\"";
    case RecordProblem::kPathControlCharacter:
      return "path with a control character";
    case RecordProblem::kPathBadComponent:
      return "path with an empty, \".\" or \"..\" component";
  }
  return "unknown";
}

uint32_t PatchRecord::Field(size_t offset) const {
  // A cut header reads as zeros from the cut on: with 10 bytes, the fields at 0 and 4 are read and
  // the one at 8 gives 0.
  if (offset + 4 > size_) return 0;
  const uint8_t* p = data_ + offset;
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
         uint32_t{p[3]} << 24;
}

// size_ can stand for "no end" because a terminated path is at least 29 bytes shorter than the
// record.
size_t PatchRecord::PathLength() const {
  if (size_ <= kHeaderSize) return size_;
  const void* end =
      std::memchr(data_ + kHeaderSize, 0, size_ - kHeaderSize);
  if (end == nullptr) return size_;
  return static_cast<size_t>(static_cast<const uint8_t*>(end) - data_) -
         kHeaderSize;
}

const char* PatchRecord::path() const {
  if (PathLength() == size_) return "";
  return reinterpret_cast<const char*>(data_ + kHeaderSize);
}

size_t PatchRecord::DeltaOffset() const {
  return kHeaderSize + PaddedPathSize(PathLength());
}

// The order matters: DeltaOffset means something only once the path is known to end, and the
// subtraction cannot go below zero because the offset is compared first.
RecordProblem PatchRecord::FindProblem() const {
  if (size_ < kHeaderSize) return RecordProblem::kShorterThanHeader;
  if (PathLength() == size_) return RecordProblem::kPathNotTerminated;
  // Compared as sizes so that no sum can wrap.
  if (DeltaOffset() > size_ || size_ - DeltaOffset() < deltaLength()) {
    return RecordProblem::kShorterThanDelta;
  }
  return FindPathProblem(path());
}

std::vector<uint8_t> encode_patch_record(const PatchRecordHeader& header,
                                         const std::string& path,
                                         const std::vector<uint8_t>& delta) {
  // A zero byte inside the path would end it early for the reader and move the delta's offset.
  if (path.find('\0') != std::string::npos || delta.size() > UINT32_MAX) {
    return {};
  }
  size_t delta_offset = PatchRecord::kHeaderSize + PaddedPathSize(path.size());
  // The zero fill supplies the path's padding and the reserved fields at 8 and 24, which nothing
  // below writes.
  std::vector<uint8_t> out(delta_offset + delta.size(), 0);
  PutField(&out, 0, header.oldSize);
  PutField(&out, 4, header.newSize);
  PutField(&out, 12, header.instructionCount);
  PutField(&out, 16, static_cast<uint32_t>(delta.size()));
  PutField(&out, 20, header.oldCrc);
  std::memcpy(out.data() + PatchRecord::kHeaderSize, path.data(), path.size());
  // An empty vector may have a null data pointer, which memcpy must not be given even for no
  // bytes.
  if (!delta.empty()) {
    std::memcpy(out.data() + delta_offset, delta.data(), delta.size());
  }
  return out;
}

}  // namespace deltaup
