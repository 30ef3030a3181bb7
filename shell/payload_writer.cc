/*
 * Lays out a payload completely before a byte of it is emitted, so bad resources are refused with
 * no output. PlanPayload sorts the resources, gives each an aligned file offset and builds the
 * directory and trailer; EmitPayload then writes the same sequence through a PayloadSink. The two
 * must advance and pad alike, or the stored offsets point at the wrong bytes. Both public
 * functions share this path and differ in where the sink sends its bytes. The plan points into the
 * caller's resources, which must stay unchanged until emission ends.
 */
#include "shell/payload_writer.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <ostream>
#include <tuple>
#include <utility>

#include "shell/payload_layout.h"

namespace deltaup {

namespace {

using ByteSink = std::function<void(const uint8_t* data, size_t size)>;

// Returns the middle of a sentence that SortResources completes, or "" for usable text.
std::string CheckText(const std::string& text) {
  if (text.empty()) return "is empty";
  if (text.find('\0') != std::string::npos) return "holds a zero byte";
  return "";
}

// The resources in directory order, or an error.
std::string SortResources(const std::vector<PayloadResource>& resources,
                          std::vector<const PayloadResource*>* sorted) {
  for (const PayloadResource& resource : resources) {
    std::string fault = CheckText(resource.type);
    if (fault.empty()) fault = CheckText(resource.name);
    if (!fault.empty())
      return "resource type or name " + fault + " (" + resource.type + "/" +
             resource.name + ")";
    sorted->push_back(&resource);
  }
  // std::string compares as unsigned bytes: plain byte order.
  std::sort(sorted->begin(), sorted->end(),
            [](const PayloadResource* a, const PayloadResource* b) {
              return std::tie(a->type, a->name) < std::tie(b->type, b->name);
            });
  // Sorting has put equal pairs next to each other, so comparing neighbours finds every duplicate.
  for (size_t i = 1; i < sorted->size(); ++i) {
    const PayloadResource& a = *(*sorted)[i - 1];
    const PayloadResource& b = *(*sorted)[i];
    if (a.type == b.type && a.name == b.name)
      return "duplicate resource " + b.type + "/" + b.name;
  }
  return "";
}

// The offset is taken before the text is added and counts from the start of the directory, entries
// included. The casts can cut large values; BuildDirectory checks the size afterwards.
void AppendText(const std::string& text, std::vector<uint8_t>* strings,
                uint32_t* offset, uint32_t* length) {
  *offset = static_cast<uint32_t>(strings->size());
  *length = static_cast<uint32_t>(text.size());
  strings->insert(strings->end(), text.begin(), text.end());
}

// The directory is the entries, their texts and zeros up to the alignment.
// The data is laid out from payload_offset on, each piece aligned; the
// directory comes after the last one.
std::string BuildDirectory(const std::vector<const PayloadResource*>& sorted,
                           uint64_t payload_offset, uint64_t* directory_offset,
                           std::vector<uint8_t>* directory) {
  if (sorted.size() > std::numeric_limits<uint32_t>::max())
    return "too many resources";
  // Room for all entries comes first, so texts start right behind them: with two entries the first
  // text is at offset 64.
  directory->assign(sorted.size() * kEntrySize, 0);
  uint64_t data_offset = payload_offset;
  for (size_t i = 0; i < sorted.size(); ++i) {
    PayloadEntry entry;
    entry.data_offset = data_offset;
    entry.data_size = sorted[i]->bytes.size();
    AppendText(sorted[i]->type, directory, &entry.type_offset,
               &entry.type_length);
    AppendText(sorted[i]->name, directory, &entry.name_offset,
               &entry.name_length);
    // A directory that fits 32 bits means every offset and length in it does too. Tested before
    // the entry is encoded, so a cut value is never stored.
    if (directory->size() > std::numeric_limits<uint32_t>::max())
      return "resource names are too long for the directory";
    // The address is taken afresh on each pass because adding the texts may have moved the
    // vector's memory.
    EncodeEntry(entry, directory->data() + i * kEntrySize);
    // A piece of 5 bytes at 112 ends at 117, so the next starts at 128. An empty piece takes no
    // room and shares its offset with whatever follows.
    data_offset = AlignUp(data_offset + entry.data_size);
  }
  // These zeros count in directory_size and in directory_crc, and they let the trailer follow
  // directly on an aligned offset.
  directory->resize(AlignUp(directory->size()), 0);
  *directory_offset = data_offset;
  return "";
}

// Where the payload's pieces go, and how far the file has got.
class PayloadSink {
 public:
  // position is the offset in the finished file, not the number of bytes sent, since padding
  // depends on the former.
  PayloadSink(uint64_t position, ByteSink sink)
      : position_(position), sink_(std::move(sink)) {}
  void Write(const uint8_t* data, size_t size) {
    sink_(data, size);
    position_ += size;
  }
  void PadToAlignment() {
    static const uint8_t kZeros[kPayloadAlignment] = {};
    // The difference is 0 to 15, so kZeros is long enough, and an aligned position adds nothing.
    Write(kZeros, static_cast<size_t>(AlignUp(position_) - position_));
  }

 private:
  uint64_t position_;
  ByteSink sink_;
};

struct PayloadPlan {
  std::vector<const PayloadResource*> sorted;
  std::vector<uint8_t> directory;
  PayloadTrailer trailer;
};

// An empty resource list is valid: the directory is then empty, directory_offset equals
// payload_offset and the payload is padding and trailer alone.
std::string PlanPayload(uint64_t executable_size,
                        const std::vector<PayloadResource>& resources,
                        PayloadPlan* plan) {
  std::string fault = SortResources(resources, &plan->sorted);
  if (!fault.empty()) return fault;
  PayloadTrailer& trailer = plan->trailer;
  // An executable of 100 bytes puts the payload at 112.
  trailer.payload_offset = AlignUp(executable_size);
  fault = BuildDirectory(plan->sorted, trailer.payload_offset,
                         &trailer.directory_offset, &plan->directory);
  if (!fault.empty()) return fault;
  trailer.directory_size = plan->directory.size();
  trailer.entry_count = static_cast<uint32_t>(plan->sorted.size());
  // Computed once the directory is final, padding included.
  trailer.directory_crc =
      PayloadCrc(plan->directory.data(), plan->directory.size());
  return "";
}

// Data in directory order, each piece padded like BuildDirectory laid it out.
void EmitPayload(const PayloadPlan& plan, PayloadSink* out) {
  // Fills the gap between the executable's end and payload_offset, 12 zeros for an executable of
  // 100 bytes.
  out->PadToAlignment();
  for (const PayloadResource* resource : plan.sorted) {
    out->Write(resource->bytes.data(), resource->bytes.size());
    out->PadToAlignment();
  }
  // Needs no padding after it, as BuildDirectory has already filled it up.
  out->Write(plan.directory.data(), plan.directory.size());
  uint8_t trailer_bytes[kTrailerSize];
  EncodeTrailer(plan.trailer, trailer_bytes);
  out->Write(trailer_bytes, kTrailerSize);
}

}  // namespace

PayloadBytes BuildPayload(uint64_t executable_size,
                          const std::vector<PayloadResource>& resources) {
  PayloadBytes payload;
  PayloadPlan plan;
  payload.error = PlanPayload(executable_size, resources, &plan);
  if (!payload.error.empty()) return payload;
  // Starts at the executable's size although nothing has been sent, so the padding matches a file
  // that already holds the executable.
  PayloadSink sink(executable_size, [&payload](const uint8_t* data,
                                               size_t size) {
    payload.bytes.insert(payload.bytes.end(), data, data + size);
  });
  EmitPayload(plan, &sink);
  return payload;
}

std::string WriteExecutableWithPayload(
    std::ostream& out, ByteSpan executable,
    const std::vector<PayloadResource>& resources) {
  PayloadPlan plan;
  std::string fault = PlanPayload(executable.size, resources, &plan);
  if (!fault.empty()) return fault;
  // Starts at 0 because the executable itself goes through this sink and moves the position to its
  // size before EmitPayload runs.
  PayloadSink sink(0, [&out](const uint8_t* data, size_t size) {
    out.write(reinterpret_cast<const char*>(data),
              static_cast<std::streamsize>(size));
  });
  sink.Write(executable.data, executable.size);
  EmitPayload(plan, &sink);
  // A stream keeps its failed state, so one test here also catches a failure reported by an
  // earlier write.
  return out ? "" : "writing the executable failed";
}

}  // namespace deltaup
