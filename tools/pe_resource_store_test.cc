/*
 * Checks that a PE patcher and a payload built from the same resource list give equal stores. The
 * list goes through AddPatcherResources and ReplacePeResources into a test image on one side and
 * through BuildPayload on the other, and the two results are compared entry by entry. A cut-off
 * copy of the image then covers the failure path.
 */
#include "tools/pe_resource_store.h"

#include <gtest/gtest.h>

#include "shell/payload_writer.h"
#include "tools/pe_patcher_resources.h"
#include "tools/pe_resource_writer.h"
#include "tools/pe_testutil.h"

namespace deltaup {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A Windows patcher reads what a Linux patcher with the same resources reads.
TEST(PeResourceStoreTest, ReadsWhatAPayloadOfTheSameResourcesHolds) {
  // B_0000 stands before A_0000 on purpose of order: the stores are compared index by index, so
  // both ways must arrive at the same sequence.
  const std::vector<PayloadResource> resources = {
      {"PATCH_TITLE", "TITLE", Bytes("Demo\r\n")},
      {"PATCH_BASEFILE", "BASEFILE", Bytes("Game.exe\r\n")},
      {"PATCH", "B_0000", Bytes(std::string(100, 'b'))},
      {"PATCH", "A_0000", Bytes("a")},
      {"ICON", "ICON", Bytes("\x89PNG\r\n\x1a\n 24 bytes of header....")},
  };
  // A resource of a numbered type, as an executable may have of its own. It must not appear in the
  // store, or the size comparison below fails.
  const PeResource dialog = {PeResourceId::Number(kPeDialogType), PeResourceId::Number(103),
                             kPeLanguageEnglishUs, 0, {1, 2}};
  std::vector<PeResource> all;
  ASSERT_EQ(AddPatcherResources({dialog}, resources, &all), "");
  const std::vector<uint8_t> template_bytes = MakeTestPe({});
  PeWriteResult made = ReplacePeResources(SpanOf(template_bytes), all);
  ASSERT_EQ(made.error, "");

  // Declared before the store, and so destroyed after it, since the store's types and names are
  // views into these strings.
  std::deque<std::string> texts;
  std::string error;
  std::optional<ResourceStore> read = ReadPeResourceStore(SpanOf(made.bytes), &texts, &error);
  ASSERT_TRUE(read.has_value()) << error;
  ASSERT_TRUE(read->ok()) << read->error();
  PayloadBytes payload = BuildPayload(0, resources);
  ASSERT_EQ(payload.error, "");
  const ResourceStore expected = ResourceStore::Parse(SpanOf(payload.bytes));
  ASSERT_TRUE(expected.ok());
  ASSERT_EQ(read->resources().size(), expected.resources().size());
  for (size_t i = 0; i < expected.resources().size(); ++i) {
    const StoredResource& got = read->resources()[i];
    const StoredResource& want = expected.resources()[i];
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(std::string(got.bytes.data, got.bytes.data + got.bytes.size),
              std::string(want.bytes.data, want.bytes.data + want.bytes.size));
    // In place in the image, where records are read as they lie.
    EXPECT_GE(got.bytes.data, made.bytes.data());
    // BuildResourceSection starts each resource's data at a multiple of 16 within the section; the
    // test asks for a multiple of 4 from the start of the file.
    EXPECT_EQ((got.bytes.data - made.bytes.data()) % 4, 0);
  }

  // Cut to 600 bytes, the image must give no store and a reason in error.
  std::vector<uint8_t> broken = made.bytes;
  broken.resize(600);
  EXPECT_FALSE(ReadPeResourceStore(SpanOf(broken), &texts, &error).has_value());
  EXPECT_NE(error, "");
}

}  // namespace
}  // namespace deltaup
