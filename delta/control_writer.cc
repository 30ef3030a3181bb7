/*
 * Turns a DeltaControl into bytes by appending to one vector: two big-endian words, then the
 * fields, with the sources ahead of the instructions that index them. The second word comes from
 * ControlMemSize, which must count just as CheckControl does, since a control whose size word
 * differs is refused on reading.
 */
#include "delta/control_writer.h"

namespace deltaup {

namespace {

const uint32_t kCurrentControlType = 0x8003;

void PutBigEndian(std::vector<uint8_t>* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(uint8_t(value >> shift));
}

// Writes the low seven bits first, the high bit set while more follow: 300 becomes 0xAC 0x02, and
// 0 still takes one byte.
void PutVarint(std::vector<uint8_t>* out, uint32_t value) {
  while (value >= 0x80) {
    out->push_back(uint8_t(value | 0x80));
    value >>= 7;
  }
  out->push_back(uint8_t(value));
}

void PutBytes(std::vector<uint8_t>* out, const uint8_t* bytes, size_t count) {
  out->insert(out->end(), bytes, bytes + count);
}

void PutSource(std::vector<uint8_t>* out, const ControlSource& source) {
  PutVarint(out, static_cast<uint32_t>(source.name.size()));
  PutBytes(out, reinterpret_cast<const uint8_t*>(source.name.data()), source.name.size());
  PutBytes(out, source.md5, 16);
  PutVarint(out, source.length);
  // Being 0 or 1, each flag takes one byte, which CheckControl's walk relies on when it skips two.
  PutVarint(out, source.is_data ? 1 : 0);
  PutVarint(out, source.sequential ? 1 : 0);
}

uint32_t Align8(uint32_t value) { return (value + 7) & ~7u; }

}  // namespace

uint32_t ControlMemSize(const DeltaControl& control) {
  uint32_t size = 72 + 64 * static_cast<uint32_t>(control.sources.size()) +
                  16 * static_cast<uint32_t>(control.instructions.size());
  // The extra byte is the name's NUL: a 2-byte name adds 8, an 8-byte name 16.
  for (const ControlSource& source : control.sources)
    size += Align8(static_cast<uint32_t>(source.name.size()) + 1);
  return size;
}

std::vector<uint8_t> SerializeDeltaControl(const DeltaControl& control) {
  std::vector<uint8_t> out;
  out.reserve(64 + control.instructions.size() * 8);
  PutBigEndian(&out, kCurrentControlType);
  PutBigEndian(&out, ControlMemSize(control));
  PutBytes(&out, control.to_md5, 16);
  PutVarint(&out, control.to_length);
  PutVarint(&out, control.has_data ? 1 : 0);
  PutVarint(&out, static_cast<uint32_t>(control.sources.size()));
  for (const ControlSource& source : control.sources) PutSource(&out, source);
  PutVarint(&out, static_cast<uint32_t>(control.instructions.size()));
  for (const ControlInstruction& inst : control.instructions) {
    PutVarint(&out, inst.index);
    PutVarint(&out, inst.offset);
    PutVarint(&out, inst.length);
  }
  return out;
}

}  // namespace deltaup
