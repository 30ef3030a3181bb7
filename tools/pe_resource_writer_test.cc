/*
 * Runs ReplacePeResources on small images from MakeTestPe and inspects the result. The main test
 * takes a table of image shapes, merges two resources into what each image holds, and then checks
 * the section layout, the header fields, the bytes that had to survive and the resources read
 * back. The others cover a second pass over the writer's own output, the refusal of a signed
 * image, and merging by itself.
 */
#include "tools/pe_resource_writer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tools/pe_testutil.h"

namespace deltaup {
namespace {

PeResource Text(const std::u16string& type, const std::u16string& name, const std::string& bytes) {
  return {PeResourceId::Text(type), PeResourceId::Text(name), kPeLanguageEnglishUs, 0,
          {bytes.begin(), bytes.end()}};
}

// Stands for a resource the image already has; it must still be there after the merge.
const PeResource kDialog = {PeResourceId::Number(kPeDialogType), PeResourceId::Number(103),
                            kPeLanguageEnglishUs, 0, {1, 2, 3}};

// An input image and what the writer should do with it. An appended section raises the count by
// one, since the old one stays: .text, .rsrc and .reloc become four.
struct Shape {
  const char* what;
  TestPeShape pe;
  size_t sections_after;  // in the result
  bool rebuilt_in_place;
};

TEST(PeResourceWriterTest, PutsTheTreeInALastSectionAndKeepsEverythingElse) {
  const Shape shapes[] = {
      {"no resources", {false, {}, false, 0, false}, 2, false},
      {"resources last", {true, {kDialog}, false, 0, false}, 2, true},
      {"resources before another section", {true, {kDialog}, true, 0, false}, 4, false},
      {"a symbol table after the resources", {true, {kDialog}, false, 99, false}, 2, true},
      {"a symbol table after other sections", {true, {kDialog}, true, 99, false}, 4, false},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    const std::vector<uint8_t> input = MakeTestPe(shape.pe);
    PeImage before;
    ASSERT_EQ(ParsePeImage(SpanOf(input), &before), "");
    std::vector<PeResource> existing;
    ASSERT_EQ(ReadPeResources(SpanOf(input), before, &existing), "");
    // The writer takes the complete set, so the existing resources are merged in here; passing the
    // two new ones alone would drop the dialog.
    const std::vector<PeResource> wanted =
        MergePeResources(existing, {Text(u"PATCH", u"A_0000", std::string(1000, 'a')),
                                    Text(u"PATCH_TITLE", u"TITLE", "Demo\r\n")});
    PeWriteResult result = ReplacePeResources(SpanOf(input), wanted);
    ASSERT_EQ(result.error, "");
    const std::vector<uint8_t>& out = result.bytes;

    PeImage after;
    ASSERT_EQ(ParsePeImage(SpanOf(out), &after), "");
    ASSERT_EQ(after.sections.size(), shape.sections_after);
    const PeSection& last = after.sections.back();
    EXPECT_EQ(last.name, ".rsrc");
    EXPECT_EQ(after.directory(kPeResourceDirectory).rva, last.virtual_address);
    EXPECT_EQ(out.size() % 8, 0u);
    const size_t trailing = shape.pe.trailing_bytes;
    // What is left after the section and the trailing bytes is the fill up to a multiple of 8. The
    // type is unsigned, so a file that came out too short gives a huge number and fails as well.
    const size_t padding = out.size() - (uint64_t{last.raw_offset} + last.raw_size) - trailing;
    EXPECT_LT(padding, 8u);
    EXPECT_EQ(last.raw_offset % after.file_alignment, 0u);
    // Sections follow each other without gaps, and the image ends with the last.
    for (size_t i = 1; i < after.sections.size(); ++i)
      EXPECT_EQ(after.sections[i].virtual_address,
                AlignTo(after.sections[i - 1].virtual_address +
                            std::max(after.sections[i - 1].virtual_size, 1u),
                        after.section_alignment));
    EXPECT_EQ(ReadLe32(out.data() + after.size_of_image_offset()),
              AlignTo(last.virtual_address + last.virtual_size, after.section_alignment));
    // The stored checksum is in place while this sum is made, so the two agree only if the field
    // is left out of its own sum.
    EXPECT_EQ(ReadLe32(out.data() + after.checksum_offset()),
              PeChecksum(out.data(), out.size(), after.checksum_offset()));
    // The old resource section has index 1, because MakeTestPe puts it right after .text.
    if (!shape.rebuilt_in_place && shape.pe.with_resources) {
      EXPECT_EQ(after.sections[1].name, ".oldrsrc");
    }
    // The old sections' data is where it was; the symbol table follows the
    // new section, and the header points at it there.
    const size_t kept = shape.rebuilt_in_place ? before.sections.back().raw_offset
                                               : input.size() - trailing;
    // Starts after the headers, which are meant to differ.
    EXPECT_TRUE(std::equal(input.begin() + before.size_of_headers, input.begin() + kept,
                           out.begin() + before.size_of_headers));
    // The trailing bytes sit just before the final padding, so their start is found from the end
    // of the file.
    const size_t moved = out.size() - padding - trailing;
    EXPECT_TRUE(std::equal(input.end() - trailing, input.end(), out.begin() + moved));
    if (trailing != 0) {
      EXPECT_EQ(ReadLe32(out.data() + after.pe_offset + 12), moved);
    }

    std::vector<PeResource> read;
    ASSERT_EQ(ReadPeResources(SpanOf(out), after, &read), "");
    ASSERT_EQ(read.size(), wanted.size());
    // The reader returns lookup order and not the order of wanted, so each resource is searched
    // for. With equal counts, nothing extra can have slipped in beside them.
    for (const PeResource& resource : wanted)
      EXPECT_TRUE(std::any_of(read.begin(), read.end(), [&](const PeResource& got) {
        return got.type == resource.type && got.name == resource.name && got.bytes == resource.bytes;
      }));
  }
}

TEST(PeResourceWriterTest, ItsOwnOutputIsRebuiltInPlace) {
  const std::vector<uint8_t> input = MakeTestPe({});
  // The 5000 bytes need at least ten file blocks of 512, so the second, one-byte tree must give a
  // shorter file if the first was really cut off.
  PeWriteResult first = ReplacePeResources(SpanOf(input), {Text(u"PATCH", u"A", std::string(5000, 'x'))});
  ASSERT_EQ(first.error, "");
  PeWriteResult second = ReplacePeResources(SpanOf(first.bytes), {Text(u"PATCH", u"A", "y")});
  ASSERT_EQ(second.error, "");
  EXPECT_LT(second.bytes.size(), first.bytes.size());
  PeImage image;
  ASSERT_EQ(ParsePeImage(SpanOf(second.bytes), &image), "");
  // .text and one .rsrc; appending again instead of rebuilding would give three.
  EXPECT_EQ(image.sections.size(), 2u);
}

TEST(PeResourceWriterTest, RefusesASignedImage) {
  const std::vector<uint8_t> input = MakeTestPe({true, {kDialog}, false, 0, true});
  PeWriteResult result = ReplacePeResources(SpanOf(input), {kDialog});
  EXPECT_EQ(result.error,
            "is signed (it has a certificate table); give the unsigned executable and sign the "
            "result");
  // A refusal must leave no half-made executable behind.
  EXPECT_TRUE(result.bytes.empty());
}

// Both languages of "A" go, although the change is in English only. "B" survives and comes first,
// with the change after it.
TEST(PeResourceWriterTest, MergeReplacesEveryLanguageOfAPairGiven) {
  PeResource german = Text(u"PATCH", u"A", "de");
  german.language = 1031;
  const std::vector<PeResource> merged =
      MergePeResources({Text(u"PATCH", u"A", "en"), german, Text(u"PATCH", u"B", "b")},
                       {Text(u"PATCH", u"A", "new")});
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].name.text, u"B");
  EXPECT_EQ(std::string(merged[1].bytes.begin(), merged[1].bytes.end()), "new");
}

}  // namespace
}  // namespace deltaup
