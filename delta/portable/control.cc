#include "delta/portable/control.h"

#include <optional>

#include "delta/portable/copy_plan.h"
#include "delta/portable/instruction_list.h"

namespace deltaup {

namespace {

const unsigned kMaxNumberGroups = 5;

// What the library's reader allocates for a control, as its size word says.
const uint64_t kControlBytes = 72;
const uint64_t kSourceBytes = 64;  // plus the name and its NUL, in 8-byte units
const uint64_t kInstructionBytes = 16;
const uint64_t kVersion0ControlBytes = 96;
const uint64_t kVersion0SourceBytes = 48;

// A reader that stops at its first failure and remembers it.
class FieldReader {
 public:
  explicit FieldReader(SegmentStream& stream) : stream_(stream) {}
  ControlFailure failure() const { return failure_; }
  bool ok() const { return failure_ == ControlFailure::None; }
  void Fail(ControlFailure failure) {
    if (ok()) failure_ = failure;
  }

  bool Bytes(uint8_t* bytes, size_t count) {
    if (!ok()) return false;
    if (count == 0 || stream_.Read(bytes, count)) return true;
    Fail(ControlFailure::ShortRead);
    return false;
  }
  uint32_t Word() {
    uint8_t b[4] = {0, 0, 0, 0};
    Bytes(b, 4);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  }
  bool Byte(uint8_t* byte) {
    if (!ok()) return false;
    if (stream_.ReadByte(byte)) return true;
    Fail(ControlFailure::ShortRead);
    return false;
  }
  // Bits above the 32nd are dropped, as the driver's walk drops them.
  uint32_t Number() {
    uint32_t value = 0;
    for (unsigned group = 0; group < kMaxNumberGroups; group++) {
      uint8_t byte = 0;
      if (!Byte(&byte)) return 0;
      value |= uint32_t(byte & 0x7F) << (7 * group);
      if ((byte & 0x80) == 0) return value;
    }
    Fail(ControlFailure::Corrupt);
    return 0;
  }
  bool Flag() {
    uint8_t byte = 0;
    Byte(&byte);
    return byte != 0;
  }
  Md5Bytes Digest() {
    Md5Bytes digest{};
    Bytes(digest.data(), digest.size());
    return digest;
  }
  std::string Text() {
    uint32_t length = Number();
    std::string text;
    // Read in blocks, so that a false length allocates no more than exists.
    uint8_t block[4096];
    while (ok() && length > 0) {
      uint32_t n = length < sizeof block ? length : uint32_t(sizeof block);
      if (Bytes(block, n)) text.append(reinterpret_cast<char*>(block), n);
      length -= n;
    }
    return text;
  }

 private:
  SegmentStream& stream_;
  ControlFailure failure_ = ControlFailure::None;
};

uint64_t NameBytes(const std::string& name) { return (uint64_t{name.size()} + 1 + 7) & ~uint64_t{7}; }

// The counts are read one record at a time, never reserved from the wire.
// after_head() follows the fields before the instructions, visit(index,
// offset, length) gets each instruction, after_batch() follows each
// batch of them; *bad_index is the first index past the sources, if any.
template <typename AfterHead, typename Visit, typename AfterBatch>
void ReadCurrent(FieldReader& in, SegmentStream& stream, Control* control, uint64_t* size,
                 AfterHead&& after_head, Visit&& visit, AfterBatch&& after_batch,
                 std::optional<uint32_t>* bad_index) {
  control->to_md5 = in.Digest();
  control->to_len = in.Number();
  control->has_data = in.Flag();
  uint32_t sources = in.Number();
  *size = kControlBytes;
  for (uint32_t i = 0; i < sources && in.ok(); i++) {
    ControlSource source;
    source.name = in.Text();
    source.md5 = in.Digest();
    source.length = in.Number();
    source.isdata = in.Flag();
    source.sequential = in.Flag();
    *size += kSourceBytes + NameBytes(source.name);
    control->sources.push_back(std::move(source));
  }
  uint32_t instructions = in.Number();
  if (in.ok()) after_head();
  InstructionReader reader(stream);
  const uint64_t source_count = control->sources.size();
  bool bad = false;
  uint32_t first_bad = 0;
  auto each = [&](uint32_t index, uint32_t offset, uint32_t length) {
    if (index >= source_count && !bad) {
      bad = true;
      first_bad = index;
    }
    visit(index, offset, length);
  };
  uint32_t read = 0;
  while (read < instructions && in.ok()) {
    uint32_t got = reader.NextSome(instructions - read, each);
    ControlInstruction instruction;
    if (got == 0 && reader.failure() == ControlFailure::None && reader.Next(&instruction)) {
      each(instruction.index, instruction.offset, instruction.length);
      got = 1;
    }
    read += got;
    if (reader.failure() != ControlFailure::None) in.Fail(reader.failure());
    after_batch();
  }
  if (bad) *bad_index = first_bad;
  control->instruction_count = read;
  *size += kInstructionBytes * instructions;
}

void ReadVersion0(FieldReader& in, Control* control, uint64_t* size, uint32_t* instructions) {
  in.Flag();  // normalized: not used
  ControlSource data;
  data.name = "(patch data)";
  data.length = in.Number();
  data.isdata = true;
  data.md5 = in.Digest();
  data.md5[15] = 0;
  control->to_md5 = in.Digest();
  control->to_len = in.Number();
  control->sources.push_back(data);
  uint32_t sources = in.Number();
  for (uint32_t i = 0; i < sources && in.ok(); i++) {
    ControlSource source;
    source.name = "unnamed";
    source.md5 = in.Digest();
    in.Digest();  // real_md5: not used
    source.length = in.Number();
    control->sources.push_back(std::move(source));
  }
  *instructions = in.Number();
  *size = kVersion0ControlBytes + kVersion0SourceBytes * sources + kInstructionBytes * *instructions;
  control->has_data = true;
  control->from_version0 = true;
}

}  // namespace

namespace {

ControlReading Read(SegmentStream& stream, bool keep, InstructionList* list, CopyPlan* plan,
                    ControlWatcher* watcher) {
  ControlReading reading;
  FieldReader in(stream);
  std::optional<uint32_t> bad_index;
  Control& control = reading.control;
  InstructionList unused;
  InstructionList::Appender appender(list != nullptr ? *list : unused);
  auto visit = [&](uint32_t index, uint32_t offset, uint32_t length) {
    if (keep) control.instructions.push_back({index, offset, length});
    if (list != nullptr) appender.Add(index, offset, length);
  };
  auto after_head = [&] {
    if (plan != nullptr) plan->Begin(control.sources);
    if (watcher != nullptr) watcher->HeadRead(control);
  };
  // The plan is made from the list a batch at a time, while the batch is
  // still in the cache, and before the batch is handed on: whoever follows
  // the reading finds the copies it walks planned.
  uint64_t planned = 0;
  auto after_batch = [&] {
    if (list == nullptr) return;
    const uint64_t kept = appender.size();
    if (plan != nullptr) {
      list->ForEachIn(planned, kept, [plan](const ControlInstruction& instruction) {
        plan->Add(instruction);
        return true;
      });
      planned = kept;
    }
    if (watcher != nullptr) watcher->InstructionsKept(kept);
  };
  uint32_t type = in.Word();
  if (in.ok() && type != kCurrentControlType && type != kVersion0ControlType)
    in.Fail(ControlFailure::Corrupt);
  uint32_t size_word = in.Word();
  uint64_t size = 0;
  uint32_t version0_instructions = 0;
  if (in.ok() && type == kCurrentControlType) ReadCurrent(in, stream, &control, &size, after_head, visit, after_batch, &bad_index);
  if (in.ok() && type == kVersion0ControlType)
    ReadVersion0(in, &reading.control, &size, &version0_instructions);
  if (in.ok() && size != size_word) in.Fail(ControlFailure::Corrupt);
  reading.failure = in.failure();
  if (!in.ok()) return reading;
  if (bad_index) {
    reading.failure = ControlFailure::BadSourceIndex;
    reading.bad_index = *bad_index;
    return reading;
  }
  if (version0_instructions != 0) reading.failure = ControlFailure::Version0WithInstructions;
  return reading;
}

}  // namespace

ControlReading ReadControl(SegmentStream& stream) {
  return Read(stream, true, nullptr, nullptr, nullptr);
}

ControlReading ReadControlHead(SegmentStream& stream, InstructionList* kept, CopyPlan* plan,
                               ControlWatcher* watcher) {
  return Read(stream, false, kept, plan, watcher);
}

bool InstructionReader::Next(ControlInstruction* instruction) {
  if (failure_ != ControlFailure::None) return false;
  FieldReader in(stream_);
  instruction->index = in.Number();
  instruction->offset = in.Number();
  instruction->length = in.Number();
  failure_ = in.failure();
  return in.ok();
}

}  // namespace deltaup
