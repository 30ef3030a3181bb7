/*
 * Checks the store against images made by the payload writer, both intact and damaged. The payload
 * is appended to a made-up executable, parsed, and compared with what went in. Damage comes in
 * three kinds: cutting the file short, flipping bits under the checksums, and changing fields
 * through RewriteSealed, which renews the checksums so that the structural checks are reached.
 * Stored resources are views into the image, so a test must keep its image alive while it reads
 * them.
 */
#include "shell/resource_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/payload_layout.h"
#include "shell/payload_writer.h"

namespace deltaup {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Counts up from 0x7F and wraps to 0 at index 129, so neighbouring bytes differ and a shifted copy
// would not compare equal.
std::vector<uint8_t> FakeExecutable(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(0x7F + i);
  return bytes;
}

std::vector<uint8_t> MakeImage(const std::vector<uint8_t>& executable,
                               const std::vector<PayloadResource>& resources) {
  // The writer needs the executable's size because data offsets and their alignment count from the
  // start of the file, not of the payload. Any padding is part of the payload bytes, as they are
  // appended directly.
  PayloadBytes payload = BuildPayload(executable.size(), resources);
  // EXPECT rather than ASSERT, which returns without a value and cannot be used in a function that
  // returns one.
  EXPECT_EQ(payload.error, "");
  std::vector<uint8_t> image = executable;
  image.insert(image.end(), payload.bytes.begin(), payload.bytes.end());
  return image;
}

ResourceStore Parse(const std::vector<uint8_t>& image) {
  return ResourceStore::Parse(ByteSpan{image.data(), image.size()});
}

// The status is left to the callers, since some expect kNoPayload and others kDamaged.
void ExpectNoResources(const ResourceStore& store) {
  EXPECT_FALSE(store.ok());
  EXPECT_NE(store.error(), "");
  EXPECT_TRUE(store.resources().empty());
  EXPECT_TRUE(store.Types().empty());
}

// Given out of order on purpose; names that differ in case, by a prefix and
// above 0x7F show plain byte order; the empty ones share an offset and the
// last one sits right before the directory.
const std::vector<PayloadResource>& Catalogue() {
  // The 17-byte resource runs one byte past a 16-byte boundary, so data placed after it needs
  // padding.
  static const std::vector<PayloadResource> resources = {
      {"PATCH", "C_0000", Bytes("ccccc")},
      {"PATCH_TITLE", "TITLE", Bytes("Demo\r\n")},
      {"PATCH", "a_0000", Bytes("aaa")},
      {"PATCH", "B_0001", {}},
      {"PATCH", "A_0000", Bytes("A")},
      {"PATCH", "\xC9_0000", Bytes("\xC9\xC9")},
      {"PATCH", "B_0000", {}},
      {"PATCH", "A", std::vector<uint8_t>(17, 0x41)},
      {"ICON", "ICON", std::vector<uint8_t>(40, 0x89)},
      {"PATCH_BASEFILE", "BASEFILE", Bytes("game.exe\r\n")},
      {"ZZ", "LAST", {}},
  };
  return resources;
}

TEST(ResourceStoreTest, RoundTripKeepsBytesInPlaceSortedAndAligned) {
  // The sizes vary the distance to the next 16-byte boundary: none for 0 and 16, 15 bytes for 1, 3
  // for 13 and 1 for 31.
  for (size_t executable_size : {0, 1, 13, 16, 31}) {
    SCOPED_TRACE(executable_size);
    const std::vector<uint8_t> executable = FakeExecutable(executable_size);
    const std::vector<uint8_t> image = MakeImage(executable, Catalogue());
    const ResourceStore store = Parse(image);
    ASSERT_TRUE(store.ok()) << store.error();
    EXPECT_EQ(store.error(), "");
    EXPECT_TRUE(std::equal(executable.begin(), executable.end(), image.begin()));

    EXPECT_EQ(store.Types(),
              (std::vector<std::string_view>{"ICON", "PATCH", "PATCH_BASEFILE",
                                             "PATCH_TITLE", "ZZ"}));
    // Bytes compare as unsigned, so \xC9 (201) comes after "a" (97); as a signed value it would be
    // -55 and come first.
    EXPECT_EQ(store.Names("PATCH"),
              (std::vector<std::string_view>{"A", "A_0000", "B_0000", "B_0001",
                                             "C_0000", "a_0000", "\xC9_0000"}));
    // "PATCH_" extends one type and begins two others, so this shows that types are matched whole.
    EXPECT_TRUE(store.Names("PATCH_").empty());

    ASSERT_EQ(store.resources().size(), Catalogue().size());
    for (const PayloadResource& given : Catalogue()) {
      SCOPED_TRACE(given.name);
      const std::optional<ByteSpan> found = store.Find(given.type, given.name);
      ASSERT_TRUE(found.has_value());
      // This has to stop the test on a mismatch, because the comparison below reads
      // given.bytes.size() bytes from found->data.
      ASSERT_EQ(found->size, given.bytes.size());
      // Empty resources go through this too: they must have an aligned place in the image even
      // without bytes.
      const size_t offset = found->data - image.data();
      EXPECT_EQ(offset % 16, 0u);
      EXPECT_GE(offset, executable_size);
      EXPECT_TRUE(std::equal(given.bytes.begin(), given.bytes.end(), found->data));
    }
    // For each of these the binary search stops at a real neighbour: PATCH/A_0000,
    // PATCH_TITLE/TITLE and PATCH/A. Only the equality test after the search turns them away.
    EXPECT_FALSE(store.Find("PATCH", "A_000").has_value());
    EXPECT_FALSE(store.Find("PATCH_TITLE", "A").has_value());
    EXPECT_FALSE(store.Find("PATCH", "").has_value());
  }
}

TEST(ResourceStoreTest, EmptyPayloadIsValidAndHoldsNothing) {
  // The image is a temporary that is gone after this line, which works only because a store
  // without resources has no views into it.
  const ResourceStore store = Parse(MakeImage(FakeExecutable(5), {}));
  EXPECT_TRUE(store.ok()) << store.error();
  EXPECT_TRUE(store.resources().empty());
  EXPECT_FALSE(store.Find("PATCH", "A").has_value());
}

TEST(ResourceStoreTest, ImageWithoutPayloadHasNoResources) {
  const std::vector<std::vector<uint8_t>> images = {
      {}, FakeExecutable(47), FakeExecutable(48), FakeExecutable(4096)};
  for (const std::vector<uint8_t>& image : images) {
    const ResourceStore store = Parse(image);
    ExpectNoResources(store);
    EXPECT_EQ(store.status(), PayloadStatus::kNoPayload);
  }
  ExpectNoResources(ResourceStore::Parse(ByteSpan{}));
}

// Each cut copy is a heap block of exactly its size, so a read past it shows
// under a memory checker.
TEST(ResourceStoreTest, EveryCutOfTheFileHasNoResources) {
  const std::vector<uint8_t> image = MakeImage(FakeExecutable(13), Catalogue());
  // Ends one byte short of the whole file, which would parse.
  for (size_t size = 0; size < image.size(); ++size) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> cut(image.begin(), image.begin() + size);
    ExpectNoResources(Parse(cut));
  }
}

uint64_t DirectoryOffset(const std::vector<uint8_t>& image) {
  return DecodeTrailer(image.data() + image.size() - kTrailerSize)
      .directory_offset;
}

TEST(ResourceStoreTest, EveryFlippedByteOfDirectoryOrTrailerIsCaught) {
  const std::vector<uint8_t> image = MakeImage(FakeExecutable(13), Catalogue());
  // Starts at the directory because the checksums Parse compares cover the directory and the
  // trailer, not the resource data before them.
  for (size_t at = DirectoryOffset(image); at < image.size(); ++at) {
    // The masks flip the lowest bit, the highest bit and all eight.
    for (uint8_t mask : {0x01, 0x80, 0xFF}) {
      // The plus turns the mask into an int; a uint8_t would print as a character.
      SCOPED_TRACE(testing::Message() << "offset " << at << " mask " << +mask);
      std::vector<uint8_t> damaged = image;
      damaged[at] ^= mask;
      ExpectNoResources(Parse(damaged));
    }
  }
}

// What a damaging change can reach: the decoded trailer and entries, and the
// directory's bytes.
struct PayloadParts {
  PayloadTrailer trailer;
  std::vector<PayloadEntry> entries;
  // Points into the image, so a write takes effect at once. A write to the entry table would be
  // lost, because the entries are encoded over it after the change.
  uint8_t* directory;
};

// Applies change and seals the image again with fresh checksums, so that
// only the checks behind the checksums can catch it.
void RewriteSealed(std::vector<uint8_t>* image,
                   const std::function<void(PayloadParts&)>& change) {
  uint8_t* trailer_bytes = image->data() + image->size() - kTrailerSize;
  PayloadParts parts{DecodeTrailer(trailer_bytes), {}, nullptr};
  // Offset and size are taken before the change, so a case that falsifies them in the trailer
  // cannot send the checksum below outside the image.
  const uint64_t directory_offset = parts.trailer.directory_offset;
  const uint64_t directory_size = parts.trailer.directory_size;
  parts.directory = image->data() + directory_offset;
  for (uint32_t i = 0; i < parts.trailer.entry_count; ++i)
    parts.entries.push_back(DecodeEntry(parts.directory + i * kEntrySize));
  change(parts);
  // Runs over the decoded entries, not the trailer's count, which a case may have raised to
  // kMax32.
  for (size_t i = 0; i < parts.entries.size(); ++i)
    EncodeEntry(parts.entries[i], parts.directory + i * kEntrySize);
  // Must precede EncodeTrailer, since the directory's checksum is itself a field of the trailer.
  parts.trailer.directory_crc = PayloadCrc(parts.directory, directory_size);
  EncodeTrailer(parts.trailer, trailer_bytes);
}

// The control for the next test: decoding, encoding and resealing alone do no damage, so a failure
// there comes from the change.
TEST(ResourceStoreTest, ResealedImageWithoutChangeStillParses) {
  std::vector<uint8_t> image = MakeImage(FakeExecutable(13), Catalogue());
  RewriteSealed(&image, [](PayloadParts&) {});
  EXPECT_TRUE(Parse(image).ok());
}

TEST(ResourceStoreTest, InconsistentPayloadBehindGoodChecksumsHasNoResources) {
  // Where this serves as a data offset, its low four bits are cleared so that the alignment check
  // passes and the range check is the one to fail.
  constexpr uint64_t kMax64 = ~uint64_t{0};
  constexpr uint32_t kMax32 = ~uint32_t{0};
  // Entries 0, 1, 2 are PATCH/A_0000 (20 bytes), PATCH/B_0000 (empty) and
  // PATCH/C_0000 (5 bytes, the last data before the directory).
  struct Case {
    const char* what;
    std::function<void(PayloadParts&)> change;
    const char* reason;
  };
  // Each change has to pass the checks ahead of the one it aims at. The empty resource, for
  // example, moves 16 bytes into a 20-byte one: still aligned and in order, but inside its data.
  const std::vector<Case> cases = {
      {"data past the directory", [](PayloadParts& p) { p.entries[2].data_size = 1000; },
       "outside the payload's data area"},
      {"size that wraps", [](PayloadParts& p) { p.entries[2].data_size = kMax64; },
       "outside the payload's data area"},
      {"offset past the end", [](PayloadParts& p) { p.entries[0].data_offset = kMax64 & ~uint64_t{15}; },
       "outside the payload's data area"},
      {"data in the executable", [](PayloadParts& p) { p.entries[0].data_offset = 0; },
       "outside the payload's data area"},
      {"misaligned data", [](PayloadParts& p) { p.entries[0].data_offset += 4; }, "not aligned"},
      {"overlapping data", [](PayloadParts& p) { p.entries[2].data_offset = p.entries[0].data_offset; },
       "overlap"},
      {"empty resource inside another",
       [](PayloadParts& p) { p.entries[1].data_offset = p.entries[0].data_offset + 16; }, "overlap"},
      {"duplicate name", [](PayloadParts& p) { p.entries[2].name_offset = p.entries[1].name_offset; },
       "duplicate resource PATCH/B_0000"},
      {"entries out of order", [](PayloadParts& p) { std::swap(p.entries[0], p.entries[2]); },
       "not in ascending order"},
      {"empty type", [](PayloadParts& p) { p.entries[0].type_length = 0; }, "type empty"},
      {"empty name", [](PayloadParts& p) { p.entries[1].name_length = 0; }, "name empty"},
      {"name in the entries", [](PayloadParts& p) { p.entries[0].name_offset = 0; },
       "name outside the string area"},
      {"name past the directory",
       [](PayloadParts& p) { p.entries[2].name_offset = kMax32; p.entries[2].name_length = kMax32; },
       "name outside the string area"},
      {"zero byte in a name", [](PayloadParts& p) { p.directory[p.entries[0].name_offset + 1] = 0; },
       "name holds a zero byte"},
      {"too many entries", [](PayloadParts& p) { p.trailer.entry_count = kMax32; }, "do not fit"},
      {"gap before the trailer", [](PayloadParts& p) { p.trailer.directory_size -= 16; },
       "does not end where the trailer begins"},
      {"directory past the end", [](PayloadParts& p) { p.trailer.directory_offset = kMax64; },
       "does not end where the trailer begins"},
      {"directory size that wraps",
       [](PayloadParts& p) { p.trailer.directory_offset = 16; p.trailer.directory_size = kMax64; },
       "does not end where the trailer begins"},
      {"payload after its directory",
       [](PayloadParts& p) { p.trailer.payload_offset = p.trailer.directory_offset + 16; },
       "payload starts after its directory"},
      {"misaligned payload", [](PayloadParts& p) { p.trailer.payload_offset = 1; }, "not aligned"},
      {"unknown version", [](PayloadParts& p) { p.trailer.version = 2; }, "version 2 is not supported"},
  };
  // Given unsorted; the writer sorts them, which yields the entry numbers the cases use.
  const std::vector<PayloadResource> resources = {
      {"PATCH", "C_0000", Bytes("ccccc")},
      {"PATCH", "A_0000", std::vector<uint8_t>(20, 1)},
      {"PATCH", "B_0000", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a new image because RewriteSealed changes it in place.
    std::vector<uint8_t> image = MakeImage(FakeExecutable(13), resources);
    RewriteSealed(&image, c.change);
    const ResourceStore store = Parse(image);
    ExpectNoResources(store);
    EXPECT_EQ(store.status(), PayloadStatus::kDamaged);
    EXPECT_NE(store.error().find("damaged resource payload: "), std::string::npos);
    // Matching the reason shows that the intended check failed and not an earlier one.
    EXPECT_NE(store.error().find(c.reason), std::string::npos) << store.error();
  }
}

}  // namespace
}  // namespace deltaup

namespace deltaup {
namespace {

TEST(ResourceStoreTest, ResourcesFoundElsewhereAreSortedAndFoundAsFromAPayload) {
  const uint8_t bytes[] = {1, 2, 3};
  // Two neighbouring spans of one array: a is the first byte, b the other two.
  const ByteSpan a{bytes, 1}, b{bytes + 1, 2};
  ResourceStore store = ResourceStore::FromResources(
      {{"PATCH", "B_0000", b}, {"PATCH_TITLE", "TITLE", a}, {"PATCH", "A_0000", a}});
  ASSERT_TRUE(store.ok());
  EXPECT_EQ(store.Types(), (std::vector<std::string_view>{"PATCH", "PATCH_TITLE"}));
  EXPECT_EQ(store.Names("PATCH"), (std::vector<std::string_view>{"A_0000", "B_0000"}));
  // Compares addresses, not contents: the store must hand back the caller's own bytes, not a copy.
  EXPECT_EQ(store.Find("PATCH", "B_0000")->data, bytes + 1);
  // The two entries differ in their bytes, yet the type and name alone make them duplicates.
  ResourceStore twice =
      ResourceStore::FromResources({{"PATCH", "A_0000", a}, {"PATCH", "A_0000", b}});
  EXPECT_EQ(twice.status(), PayloadStatus::kDamaged);
  EXPECT_EQ(twice.error(), "damaged resources: duplicate resource PATCH/A_0000");
  EXPECT_TRUE(twice.resources().empty());
}

}  // namespace
}  // namespace deltaup
