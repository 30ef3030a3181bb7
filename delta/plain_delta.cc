/*
 * Builds a whole delta in memory from two byte strings. It measures the bytes they share at the
 * start and the end, turns these into copies from the old file and the remaining middle into patch
 * data, and describes both in a control with at most three instructions and two sources. The data
 * and the control are compressed separately and then laid out behind a header and the names, with
 * a trailer that tells where the control begins.
 */
#include "delta/plain_delta.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "delta/control_writer.h"
#include "delta/gzip_member.h"
#include "delta/portable/md5_digest.h"

namespace deltaup {
namespace {

const char kMagic[] = "%XDZ004%";
const uint32_t kSegmentsCompressed = 8;
const char kDataSourceName[] = "(patch data)";
// An old source's entry besides its name: fewer copied bytes do not pay for it.
const size_t kOldSourceEntryBytes = 16 + 5 + 3 + 8;

void PutBigEndian(std::string* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>(value >> shift));
}

const uint8_t* BytesOf(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

void Append(std::string* out, const std::vector<uint8_t>& bytes) {
  out->append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

bool MakePlainDelta(const std::string& old_bytes, const std::string& new_bytes,
                    const std::string& from_name, const std::string& to_name, PlainDelta* out) {
  size_t head = 0;
  const size_t shorter = std::min(old_bytes.size(), new_bytes.size());
  while (head < shorter && old_bytes[head] == new_bytes[head]) ++head;
  size_t tail = 0;
  // The limit keeps head and tail from overlapping in the shorter input: for "aa" and "aaa" head
  // is 2, so tail stays 0.
  while (tail < shorter - head &&
         old_bytes[old_bytes.size() - 1 - tail] == new_bytes[new_bytes.size() - 1 - tail])
    ++tail;
  // With from_name "old" the threshold is 32 + 3 = 35. "abcdef" and "abcxyz" share 3 bytes, so the
  // whole new file becomes the middle.
  if (head + tail < kOldSourceEntryBytes + from_name.size()) head = tail = 0;
  const std::string middle = new_bytes.substr(head, new_bytes.size() - head - tail);
  const bool uses_old = head + tail > 0;

  DeltaControl control;
  const Md5Bytes to_md5 = Md5Of(BytesOf(new_bytes), new_bytes.size());
  std::memcpy(control.to_md5, to_md5.data(), 16);
  control.to_length = static_cast<uint32_t>(new_bytes.size());
  // The patch data first, then the old file: the sources the instructions name.
  const uint32_t data_index = 0;
  // This has to match the order in which the sources are pushed below: without a middle there is
  // no data source, and the old file moves to index 0.
  const uint32_t old_index = middle.empty() ? 0 : 1;
  if (head > 0) control.instructions.push_back({old_index, 0, static_cast<uint32_t>(head)});
  if (!middle.empty())
    control.instructions.push_back({data_index, 0, static_cast<uint32_t>(middle.size())});
  if (tail > 0) {
    control.instructions.push_back({old_index, static_cast<uint32_t>(old_bytes.size() - tail),
                                    static_cast<uint32_t>(tail)});
  }
  if (!middle.empty()) {
    ControlSource data;
    data.name = kDataSourceName;
    const Md5Bytes md5 = Md5Of(BytesOf(middle), middle.size());
    std::memcpy(data.md5, md5.data(), 16);
    data.length = static_cast<uint32_t>(middle.size());
    data.is_data = true;
    data.sequential = true;
    control.sources.push_back(data);
    control.has_data = true;
  }
  if (uses_old) {
    ControlSource old;
    old.name = from_name;
    const Md5Bytes md5 = Md5Of(BytesOf(old_bytes), old_bytes.size());
    std::memcpy(old.md5, md5.data(), 16);
    old.length = static_cast<uint32_t>(old_bytes.size());
    control.sources.push_back(old);
  }

  std::vector<uint8_t> data_member;
  std::vector<uint8_t> control_member;
  const std::vector<uint8_t> serialized = SerializeDeltaControl(control);
  if (!GzipMember(BytesOf(middle), middle.size(), &data_member) ||
      !GzipMember(serialized.data(), serialized.size(), &control_member))
    return false;
  std::string& delta = out->bytes;
  delta.assign(kMagic, 8);
  PutBigEndian(&delta, kSegmentsCompressed);
  // The length of from_name takes the high half and that of to_name the low: 3 and 3 give
  // 0x00030003. Each has to stay below 65536.
  PutBigEndian(&delta, static_cast<uint32_t>(from_name.size() << 16 | to_name.size()));
  // The header has 16 bytes so far; zeros pad it to 32, where the names begin.
  delta.resize(32, '\0');
  delta += from_name;
  delta += to_name;
  Append(&delta, data_member);
  const uint32_t control_offset = static_cast<uint32_t>(delta.size());
  Append(&delta, control_member);
  PutBigEndian(&delta, control_offset);
  delta.append(kMagic, 8);
  out->instruction_count = static_cast<uint32_t>(control.instructions.size());
  return true;
}

}  // namespace deltaup
