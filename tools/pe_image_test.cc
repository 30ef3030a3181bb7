#include "tools/pe_image.h"

#include <gtest/gtest.h>

#include "tools/pe_testutil.h"

namespace deltaup {
namespace {

TEST(PeImageTest, ReadsTheHeadersOfAnImage) {
  std::vector<uint8_t> file = MakeTestPe({});
  ASSERT_TRUE(LooksLikePeFile(SpanOf(file)));
  PeImage image;
  ASSERT_EQ(ParsePeImage(SpanOf(file), &image), "");
  EXPECT_EQ(image.file_alignment, 0x200u);
  EXPECT_EQ(image.section_alignment, 0x1000u);
  ASSERT_EQ(image.sections.size(), 1u);
  EXPECT_EQ(image.sections[0].name, ".text");
  EXPECT_EQ(image.directories.size(), 16u);
  ASSERT_TRUE(image.FileOffset(0x1000, 1).has_value());
  EXPECT_EQ(file[*image.FileOffset(0x1000, 1)], 0xc3);
  EXPECT_FALSE(image.FileOffset(0x1000, 2).has_value());  // past the section's virtual size
}

TEST(PeImageTest, RefusesWhatIsNoPe32PlusImage) {
  std::vector<uint8_t> elf = {0x7f, 'E', 'L', 'F'};
  elf.resize(128, 0);
  EXPECT_FALSE(LooksLikePeFile(SpanOf(elf)));
  std::vector<uint8_t> pe32 = MakeTestPe({});
  pe32[64 + 24] = 0x0b;  // the 32-bit magic 0x10b
  pe32[64 + 25] = 0x01;
  PeImage image;
  EXPECT_EQ(ParsePeImage(SpanOf(pe32), &image), "not a 64-bit (PE32+) executable");
  std::vector<uint8_t> cut = MakeTestPe({});
  cut.resize(300);
  EXPECT_NE(ParsePeImage(SpanOf(cut), &image), "");
}

TEST(PeImageTest, ChecksumFoldsWordsSkipsItsFieldAndAddsTheLength) {
  const uint8_t bytes[] = {1, 0, 2, 0, 0xff, 0xff, 5};
  // 1 + 2 + 0xffff folds to 3; the odd last byte adds 5; then the length.
  EXPECT_EQ(PeChecksum(bytes, sizeof bytes, 100), 3u + 5 + 7);
  // The four bytes from offset 2 count as zero.
  EXPECT_EQ(PeChecksum(bytes, sizeof bytes, 2), 1u + 5 + 7);
}

}  // namespace
}  // namespace deltaup
