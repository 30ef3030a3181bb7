// Fuzz target for the resource store: the input is a whole executable image.
// Each input is parsed as it is and once more with its two checksums made
// right, so that mutations also reach the checks behind them.
#include <cstring>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "shell/payload_layout.h"
#include "shell/resource_store.h"

namespace deltaup {
namespace {

volatile uint8_t sink;

void Touch(const uint8_t* data, size_t size) {
  uint8_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + data[i]);
  sink = sum;
}

void Touch(std::string_view text) {
  Touch(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool Inside(ByteSpan image, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  return p >= image.data && size <= image.size &&
         static_cast<size_t>(p - image.data) <= image.size - size;
}

void Check(ByteSpan image) {
  const ResourceStore store = ResourceStore::Parse(image);
  FuzzCheck(store.ok() == store.error().empty(), "error text does not match the status");
  FuzzCheck(store.ok() || store.resources().empty(), "a damaged payload has resources");
  for (const StoredResource& resource : store.resources()) {
    FuzzCheck(!resource.type.empty() && !resource.name.empty(), "empty type or name");
    FuzzCheck(Inside(image, resource.type.data(), resource.type.size()) &&
                  Inside(image, resource.name.data(), resource.name.size()) &&
                  Inside(image, resource.bytes.data, resource.bytes.size),
              "a resource points outside the image");
    FuzzCheck((resource.bytes.data - image.data) % kPayloadAlignment == 0,
              "resource data not aligned");
    Touch(resource.type);
    Touch(resource.name);
    Touch(resource.bytes.data, resource.bytes.size);
    const std::optional<ByteSpan> found = store.Find(resource.type, resource.name);
    FuzzCheck(found.has_value() && found->data == resource.bytes.data &&
                  found->size == resource.bytes.size,
              "Find does not give the resource back");
  }
  size_t listed = 0;
  for (std::string_view type : store.Types()) listed += store.Names(type).size();
  FuzzCheck(listed == store.resources().size(), "types and names do not list every resource");
}

// Gives the trailer and, where the trailer places it inside the image, the
// directory the checksums they must carry.
void Reseal(std::vector<uint8_t>* image) {
  if (image->size() < kTrailerSize) return;
  uint8_t* trailer_bytes = image->data() + image->size() - kTrailerSize;
  PayloadTrailer trailer = DecodeTrailer(trailer_bytes);
  const uint64_t trailer_offset = image->size() - kTrailerSize;
  if (trailer.directory_offset <= trailer_offset &&
      trailer.directory_size == trailer_offset - trailer.directory_offset)
    trailer.directory_crc =
        PayloadCrc(image->data() + trailer.directory_offset, trailer.directory_size);
  EncodeTrailer(trailer, trailer_bytes);
}

}  // namespace
}  // namespace deltaup

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  deltaup::Check(deltaup::ByteSpan{data, size});
  std::vector<uint8_t> sealed(data, data + size);
  deltaup::Reseal(&sealed);
  deltaup::Check(deltaup::ByteSpan{sealed.data(), sealed.size()});
  return 0;
}
