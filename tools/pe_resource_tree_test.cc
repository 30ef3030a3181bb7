/*
 * Checks that resources laid out as a tree come back unchanged and in lookup order, and that
 * damaged trees are refused. Two tests go through a whole image: MakeTestPe lays out the
 * resources, ParsePeImage finds the sections and ReadPeResources walks the tree back into a list.
 * The alignment test skips the reader and takes addresses straight from the bytes
 * BuildResourceSection returns.
 */
#include "tools/pe_resource_tree.h"

#include <gtest/gtest.h>

#include "tools/pe_testutil.h"

namespace deltaup {
namespace {

PeResource Resource(PeResourceId type, PeResourceId name, uint16_t language, std::string bytes) {
  return {std::move(type), std::move(name), language, 1252, {bytes.begin(), bytes.end()}};
}

TEST(PeResourceTreeTest, ReadsBackWhatItLaysOutInLookupOrder) {
  // Given out of lookup order, with the edge cases among them: empty bytes, a name that is a
  // prefix of another, and one icon in two languages.
  const std::vector<PeResource> given = {
      Resource(PeResourceId::Number(kPeDialogType), PeResourceId::Number(103), 1033, "dialog"),
      Resource(PeResourceId::Text(u"PATCH"), PeResourceId::Text(u"B_0000"), 1033, "b"),
      Resource(PeResourceId::Text(u"PATCH"), PeResourceId::Text(u"A_0000"), 1033, ""),
      Resource(PeResourceId::Text(u"PATCH_TITLE"), PeResourceId::Text(u"TITLE"), 1033, "T\r\n"),
      Resource(PeResourceId::Text(u"PATCH"), PeResourceId::Text(u"A_0000_LONGER"), 1033, "a2"),
      Resource(PeResourceId::Number(kPeIconType), PeResourceId::Number(51), 7, "x"),
      Resource(PeResourceId::Number(kPeIconType), PeResourceId::Number(51), 0, "y"),
      Resource(PeResourceId::Number(kPeIconType), PeResourceId::Number(50), 0, "z"),
  };
  std::vector<uint8_t> file = MakeTestPe({true, given});
  PeImage image;
  ASSERT_EQ(ParsePeImage(SpanOf(file), &image), "");
  std::vector<PeResource> read;
  ASSERT_EQ(ReadPeResources(SpanOf(file), image, &read), "");
  // Texts before numbers, texts by code units (a prefix first), numbers and
  // languages ascending.
  const std::vector<std::pair<size_t, uint16_t>> order = {{2, 1033}, {4, 1033}, {1, 1033},
                                                          {3, 1033}, {7, 0},    {6, 0},
                                                          {5, 7},    {0, 1033}};
  ASSERT_EQ(read.size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    const PeResource& expected = given[order[i].first];
    SCOPED_TRACE(i);
    EXPECT_EQ(read[i].type, expected.type);
    EXPECT_EQ(read[i].name, expected.name);
    EXPECT_EQ(read[i].language, order[i].second);
    EXPECT_EQ(read[i].bytes, expected.bytes);
    EXPECT_EQ(read[i].code_page, 1252u);
  }
}

TEST(PeResourceTreeTest, DataStartsOnSixteenByteBoundaries) {
  std::vector<PeResource> given;
  // The sizes are 1, 6, 11, 16 and 21 bytes, so the fourth ends exactly on a boundary while the
  // three before it need padding. The names ascend, so leaf i belongs to given[i].
  for (char c : std::string("ABCDE"))
    given.push_back(Resource(PeResourceId::Text(u"PATCH"), PeResourceId::Text(std::u16string(1, c)),
                             1033, std::string(size_t(c - 'A') * 5 + 1, c)));
  const std::vector<uint8_t> section = BuildResourceSection(given, 0x3000);
  // Each data entry's RVA: the leaves follow the directories.
  const size_t leaves = 16 + 8 + 16 + 5 * 8 + 5 * (16 + 8);
  // A directory header takes 16 bytes and an entry 8. The root with one type, the type with five
  // names and five name directories with one language each make 200 bytes, where the 16-byte
  // leaves start.
  for (size_t i = 0; i < given.size(); ++i) {
    const uint32_t rva = ReadLe32(section.data() + leaves + 16 * i);
    EXPECT_EQ(rva % kPeResourceDataAlignment, 0u);
    EXPECT_EQ(ReadLe32(section.data() + leaves + 16 * i + 4), given[i].bytes.size());
    // A leaf holds an image address, so the section's own 0x3000 comes off to index its bytes.
    EXPECT_EQ(section[rva - 0x3000], given[i].bytes[0]);
  }
}

TEST(PeResourceTreeTest, RefusesATreeThatPointsOutsideItsSection) {
  std::vector<uint8_t> file =
      MakeTestPe({true, {Resource(PeResourceId::Text(u"PATCH"), PeResourceId::Text(u"A"), 0, "a")}});
  PeImage image;
  ASSERT_EQ(ParsePeImage(SpanOf(file), &image), "");
  const size_t root = *image.FileOffset(image.directory(kPeResourceDirectory).rva, 16);
  std::vector<PeResource> read;
  std::vector<uint8_t> loop = file;
  // The first entry follows the root's 16-byte header, and its second half is an offset whose high
  // bit marks a subdirectory. Offset 0 is the root, so following it would go in circles.
  WriteLe32(loop.data() + root + 16 + 4, 0x80000000u);  // the type's subdirectory is the root
  EXPECT_NE(ReadPeResources(SpanOf(loop), image, &read), "");
  std::vector<uint8_t> far = file;
  WriteLe32(far.data() + root + 16 + 4, 0x80000000u | 0x100000u);
  EXPECT_EQ(ReadPeResources(SpanOf(far), image, &read), "a directory lies outside the tree");
}

}  // namespace
}  // namespace deltaup
