/*
 * Turns the payload at the end of an executable image into a sorted list of views and answers
 * lookups on it by binary search. Parse works inwards: magic, trailer, directory checksum,
 * entries, order, overlap. Later steps rely on what earlier ones proved, so their order must stay.
 * The checking helpers return an empty string for success and otherwise the words of the fault,
 * and the first fault ends the work. The list moves into the store only after the last check, so a
 * failed store is empty.
 */
#include "shell/resource_store.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "shell/payload_layout.h"

namespace deltaup {

namespace {

// Every bound check works on 64-bit values and never forms offset + size,
// so no sum can wrap.
bool RangeWithin(uint64_t offset, uint64_t size, uint64_t begin,
                 uint64_t end) {
  // offset <= end must be tested before end - offset is formed, or the difference could wrap. With
  // end 100, offset 90 and size 20, the last test is 20 <= 10 and fails. An empty range at end
  // itself passes.
  return offset >= begin && offset <= end && size <= end - offset;
}

std::string Range(uint64_t offset, uint64_t size) {
  return "offset " + std::to_string(offset) + ", " + std::to_string(size) +
         " bytes";
}

std::string CheckTrailer(const PayloadTrailer& trailer,
                         const uint8_t* trailer_bytes, uint64_t image_size) {
  if (trailer.version != kPayloadVersion)
    return "version " + std::to_string(trailer.version) + " is not supported";
  if (trailer.trailer_crc != TrailerCrc(trailer_bytes))
    return "trailer checksum mismatch";
  const uint64_t trailer_offset = image_size - kTrailerSize;
  // The first test keeps the subtraction in the second from wrapping. The second makes the
  // directory fill the space up to the trailer exactly: with the trailer at 160 and the directory
  // at 112, only size 48 passes.
  if (trailer.directory_offset > trailer_offset ||
      trailer.directory_size != trailer_offset - trailer.directory_offset)
    return "directory (" +
           Range(trailer.directory_offset, trailer.directory_size) +
           ") does not end where the trailer begins";
  if (trailer.payload_offset > trailer.directory_offset)
    return "payload starts after its directory";
  if (trailer.payload_offset % kPayloadAlignment != 0 ||
      trailer.directory_offset % kPayloadAlignment != 0)
    return "payload or directory is not aligned";
  // The count is widened before multiplying so that a huge one cannot wrap to a small product.
  // This also bounds the vector that Parse allocates from it.
  if (uint64_t{trailer.entry_count} * kEntrySize > trailer.directory_size)
    return std::to_string(trailer.entry_count) +
           " entries do not fit in the directory";
  return "";
}

// Reads one text of an entry from the directory's string area.
std::string ReadText(const uint8_t* directory, uint64_t strings_begin,
                     uint64_t directory_size, uint32_t offset, uint32_t length,
                     std::string_view* text) {
  if (length == 0) return "empty";
  // Text offsets count from the start of the directory, and the lower bound is the end of the
  // entry table, so a text cannot lie over the entries. The check must come before memchr reads
  // the bytes.
  if (!RangeWithin(offset, length, strings_begin, directory_size))
    return "outside the string area";
  if (std::memchr(directory + offset, 0, length) != nullptr)
    return "holds a zero byte";
  *text = std::string_view(reinterpret_cast<const char*>(directory + offset),
                           length);
  return "";
}

std::string ReadEntry(ByteSpan image, const PayloadTrailer& trailer,
                      uint32_t index, StoredResource* resource) {
  const uint8_t* directory = image.data + trailer.directory_offset;
  const PayloadEntry entry =
      DecodeEntry(directory + uint64_t{index} * kEntrySize);
  const uint64_t strings_begin = uint64_t{trailer.entry_count} * kEntrySize;
  auto where = [index] { return "entry " + std::to_string(index) + ": "; };
  std::string fault = ReadText(directory, strings_begin, trailer.directory_size,
                               entry.type_offset, entry.type_length,
                               &resource->type);
  if (!fault.empty()) return where() + "type " + fault;
  fault = ReadText(directory, strings_begin, trailer.directory_size,
                   entry.name_offset, entry.name_length, &resource->name);
  if (!fault.empty()) return where() + "name " + fault;
  if (entry.data_offset % kPayloadAlignment != 0)
    fault = "is not aligned";
  else if (!RangeWithin(entry.data_offset, entry.data_size,
                        trailer.payload_offset, trailer.directory_offset))
    fault = "lies outside the payload's data area";
  if (!fault.empty())
    return where() + std::string(resource->type) + "/" +
           std::string(resource->name) + " (" +
           Range(entry.data_offset, entry.data_size) + ") " + fault;
  // Unlike the text offsets, data_offset counts from the start of the image.
  resource->bytes.data = image.data + entry.data_offset;
  resource->bytes.size = static_cast<size_t>(entry.data_size);
  return "";
}

std::string CheckOrder(const std::vector<StoredResource>& resources) {
  // string_view compares as unsigned bytes, the order the writer sorts in.
  for (size_t i = 1; i < resources.size(); ++i) {
    const StoredResource& a = resources[i - 1];
    const StoredResource& b = resources[i];
    // Strictly ascending neighbours prove the whole list sorted and free of duplicates, which Find
    // and Types depend on.
    if (std::tie(a.type, a.name) < std::tie(b.type, b.name)) continue;
    if (a.type == b.type && a.name == b.name)
      return "duplicate resource " + std::string(b.type) + "/" +
             std::string(b.name);
    return "entries are not in ascending order at entry " + std::to_string(i);
  }
  return "";
}

std::string CheckNoOverlap(const std::vector<StoredResource>& resources) {
  std::vector<ByteSpan> spans;
  spans.reserve(resources.size());
  for (const StoredResource& resource : resources)
    spans.push_back(resource.bytes);
  // Size is the second key so that an empty span sorts before a filled one at the same address and
  // passes: (32, 0) then (32, 5) is no overlap, while the reverse order would look like one. An
  // empty span inside another, such as (48, 0) after (32, 20), is still caught.
  std::sort(spans.begin(), spans.end(),
            [](const ByteSpan& a, const ByteSpan& b) {
              return std::tie(a.data, a.size) < std::tie(b.data, b.size);
            });
  for (size_t i = 1; i < spans.size(); ++i) {
    // Pointers into one image compare as their offsets.
    if (spans[i].data < spans[i - 1].data + spans[i - 1].size)
      return "the data of two resources overlap";
  }
  return "";
}

}  // namespace

ResourceStore ResourceStore::Parse(ByteSpan image) {
  ResourceStore store;
  // The size test comes first because in a very short image the magic's address would lie before
  // the start. The status is already kNoPayload, so only the reason is set.
  if (image.size < kTrailerSize ||
      std::memcmp(image.data + image.size - kMagicSize, kPayloadMagic,
                  kMagicSize) != 0) {
    store.error_ = "no resource payload at the end of the file";
    return store;
  }
  const uint8_t* trailer_bytes = image.data + image.size - kTrailerSize;
  const PayloadTrailer trailer = DecodeTrailer(trailer_bytes);
  std::string fault = CheckTrailer(trailer, trailer_bytes, image.size);
  if (fault.empty() &&
      trailer.directory_crc != PayloadCrc(image.data + trailer.directory_offset,
                                          trailer.directory_size))
    fault = "directory checksum mismatch";
  // entry_count sizes the vector only once the trailer has passed; after a fault the vector stays
  // empty and the checks below have nothing to do.
  std::vector<StoredResource> resources(fault.empty() ? trailer.entry_count : 0);
  for (uint32_t i = 0; fault.empty() && i < resources.size(); ++i)
    fault = ReadEntry(image, trailer, i, &resources[i]);
  if (fault.empty()) fault = CheckOrder(resources);
  if (fault.empty()) fault = CheckNoOverlap(resources);
  if (!fault.empty()) {
    store.status_ = PayloadStatus::kDamaged;
    store.error_ = "damaged resource payload: " + fault;
    return store;
  }
  store.status_ = PayloadStatus::kOk;
  store.resources_ = std::move(resources);
  return store;
}

ResourceStore ResourceStore::FromResources(std::vector<StoredResource> resources) {
  std::sort(resources.begin(), resources.end(),
            [](const StoredResource& a, const StoredResource& b) {
              return std::tie(a.type, a.name) < std::tie(b.type, b.name);
            });
  ResourceStore store;
  // Sorting has put equal pairs side by side, so only a duplicate can fail here.
  const std::string fault = CheckOrder(resources);
  if (!fault.empty()) {
    store.status_ = PayloadStatus::kDamaged;
    store.error_ = "damaged resources: " + fault;
    return store;
  }
  store.status_ = PayloadStatus::kOk;
  store.resources_ = std::move(resources);
  return store;
}

std::vector<std::string_view> ResourceStore::Types() const {
  std::vector<std::string_view> types;
  for (const StoredResource& resource : resources_) {
    // Equal types are adjacent in the sorted list, so comparing with the last one is enough.
    if (types.empty() || types.back() != resource.type)
      types.push_back(resource.type);
  }
  return types;
}

std::vector<std::string_view> ResourceStore::Names(
    std::string_view type) const {
  std::vector<std::string_view> names;
  for (const StoredResource& resource : resources_) {
    if (resource.type == type) names.push_back(resource.name);
  }
  return names;
}

std::optional<ByteSpan> ResourceStore::Find(std::string_view type,
                                            std::string_view name) const {
  const auto key = std::tie(type, name);
  const auto it = std::lower_bound(
      resources_.begin(), resources_.end(), key,
      [](const StoredResource& r, const decltype(key)& k) {
        return std::tie(r.type, r.name) < k;
      });
  // lower_bound gives the first entry not below the key, which may be a mere neighbour: a search
  // for "A_000" can land on "A_0000". The end test must come before the entry is read.
  if (it == resources_.end() || it->type != type || it->name != name)
    return std::nullopt;
  return it->bytes;
}

}  // namespace deltaup
