// One patch record: a 28-byte little-endian header, the target's relative
// path padded with 1 to 4 zero bytes to a multiple of 4, and the delta.
#ifndef DELTAUP_ENGINE_PATCH_RECORD_H_
#define DELTAUP_ENGINE_PATCH_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace deltaup {

// Why a record cannot be applied safely.
enum class RecordProblem {
  kNone,
  kShorterThanHeader,
  kPathNotTerminated,  // no zero byte after the path inside the record
  kShorterThanDelta,   // the record ends before deltaLength bytes of delta
  kPathEmpty,
  kPathAbsolute,
  kPathDrive,
  kPathSlash,  // "/" is no separator here
  kPathControlCharacter,
  kPathBadComponent,  // an empty, "." or ".." component
};

const char* DescribeRecordProblem(RecordProblem problem);

// The path checks of a record ("\" between components), for any entry that
// names a file below the install folder: kNone or one of the kPath values.
RecordProblem FindPathProblem(const std::string& path);

// A read-only view of a record's bytes, used in place. Every accessor stays
// inside the bytes it was given, whatever they hold; delta() is meaningful
// only for a record without a problem.
class PatchRecord {
 public:
  static constexpr size_t kHeaderSize = 28;

  PatchRecord(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint32_t oldSize() const { return Field(0); }
  uint32_t newSize() const { return Field(4); }
  uint32_t reserved1() const { return Field(8); }
  uint32_t instructionCount() const { return Field(12); }
  uint32_t deltaLength() const { return Field(16); }
  uint32_t oldCrc() const { return Field(20); }
  uint32_t reserved2() const { return Field(24); }

  // The path text ("\" between components); "" when it is not terminated
  // inside the record.
  const char* path() const;
  const uint8_t* delta() const { return data_ + DeltaOffset(); }
  size_t DeltaOffset() const;

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

  RecordProblem FindProblem() const;

 private:
  uint32_t Field(size_t offset) const;
  // Length of the path text, or size_ when no zero byte ends it.
  size_t PathLength() const;

  const uint8_t* data_;
  size_t size_;
};

// The header fields a producer chooses; deltaLength and the reserved fields
// follow from the rest.
struct PatchRecordHeader {
  uint32_t oldSize = 0;
  uint32_t newSize = 0;
  uint32_t instructionCount = 0;
  uint32_t oldCrc = 0;
};

// The bytes of one record. Empty when the path holds a zero byte or the
// delta does not fit a 32-bit length.
std::vector<uint8_t> encode_patch_record(const PatchRecordHeader& header,
                                         const std::string& path,
                                         const std::vector<uint8_t>& delta);

}  // namespace deltaup

#endif  // DELTAUP_ENGINE_PATCH_RECORD_H_
