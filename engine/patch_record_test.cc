/*
 * Encodes records and reads them back through PatchRecord, then alters or cuts the bytes to see
 * which problem is reported. Expected offsets and field positions are written out as numbers,
 * because a round trip alone would miss a mistake made alike by encoder and reader. Bad paths can
 * be tested through whole records, since the encoder lets them pass.
 */
#include "engine/patch_record.h"

#include <gtest/gtest.h>

#include "engine/engine_testutil.h"

namespace deltaup {
namespace {

// The path lengths lie on both sides of a multiple of 4: 3 characters and one zero byte fill 4
// bytes, so the delta starts at 28 + 4 = 32, while 4 characters need four more zero bytes and move
// it to 36.
TEST(PatchRecordTest, EncodesAndReadsBackWithPaddingToFourBytes) {
  struct {
    std::string path;
    size_t delta_offset;
  } const cases[] = {
      {"a", 32},
      {"abc", 32},
      {"abcd", 36},
      {"Data\\a.bin", 40},   // 10 characters
      {"Data\\ab.bin", 40},  // 11: one zero byte
      {"Data\\abc.bin", 44}, // 12: four zero bytes
  };
  PatchRecordHeader header;
  header.oldSize = 0x01020304;
  header.newSize = 1000;
  header.instructionCount = 7;
  header.oldCrc = 0xCBF43926;
  const std::vector<uint8_t> delta = Bytes("%XDZ004%delta bytes");
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = encode_patch_record(header, c.path, delta);
    // Stops the test on a wrong size, since the loop below indexes the bytes up to the delta.
    ASSERT_EQ(c.delta_offset + delta.size(), bytes.size()) << c.path;
    for (size_t i = 28 + c.path.size(); i < c.delta_offset; ++i) {
      EXPECT_EQ(0, bytes[i]) << c.path << " padding at " << i;
    }
    PatchRecord record(bytes.data(), bytes.size());
    EXPECT_EQ(RecordProblem::kNone, record.FindProblem()) << c.path;
    EXPECT_EQ(c.path, record.path());
    EXPECT_EQ(c.delta_offset, record.DeltaOffset());
    EXPECT_EQ(delta, std::vector<uint8_t>(record.delta(),
                                          record.delta() + record.deltaLength()));
    EXPECT_EQ(0x01020304u, record.oldSize());
    EXPECT_EQ(1000u, record.newSize());
    EXPECT_EQ(7u, record.instructionCount());
    EXPECT_EQ(0xCBF43926u, record.oldCrc());
    EXPECT_EQ(0u, record.reserved1());
    EXPECT_EQ(0u, record.reserved2());
  }
}

// Sets the bytes by hand, as encoder and reader could share a wrong byte order and still agree.
TEST(PatchRecordTest, HeaderIsLittleEndian) {
  std::vector<uint8_t> bytes =
      encode_patch_record(PatchRecordHeader{}, "x", Bytes("d"));
  bytes[4] = 0x78;  // newSize
  bytes[5] = 0x56;
  bytes[6] = 0x34;
  bytes[7] = 0x12;
  EXPECT_EQ(0x12345678u, PatchRecord(bytes.data(), bytes.size()).newSize());
  EXPECT_EQ(1u, PatchRecord(bytes.data(), bytes.size()).deltaLength());
}

TEST(PatchRecordTest, EncoderRefusesAPathWithAZeroByte) {
  // The length 3 is given because a string made from the literal alone would end at the zero byte
  // and hold just "a".
  EXPECT_TRUE(encode_patch_record(PatchRecordHeader{}, std::string("a\0b", 3),
                                  Bytes("d"))
                  .empty());
}

TEST(PatchRecordTest, FindsEveryUnsoundRecord) {
  const std::vector<uint8_t> good =
      encode_patch_record(PatchRecordHeader{}, "Data\\a.bin", Bytes("delta"));
  // A whole header and three path bytes: the search for the zero byte has to stop at the record's
  // end.
  std::vector<uint8_t> unterminated(good.begin(), good.begin() + 28);
  unterminated.insert(unterminated.end(), {'a', 'b', 'c'});
  std::vector<uint8_t> huge_length = good;
  huge_length[19] = 0xFF;  // deltaLength near 2^32: no wrap may hide it

  // The path has 10 characters, so its text ends at 38 and the delta starts at 40. The cut at 39
  // keeps one zero byte, which ends the path, but puts the delta's start beyond the record; the
  // cut at the end leaves the start inside and the delta one byte short.
  struct {
    const char* name;
    std::vector<uint8_t> bytes;
    RecordProblem problem;
  } const cases[] = {
      {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 27),
       RecordProblem::kShorterThanHeader},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 28),
       RecordProblem::kPathNotTerminated},
      {"no zero byte", unterminated, RecordProblem::kPathNotTerminated},
      {"delta cut", std::vector<uint8_t>(good.begin(), good.end() - 1),
       RecordProblem::kShorterThanDelta},
      {"padding cut", std::vector<uint8_t>(good.begin(), good.begin() + 39),
       RecordProblem::kShorterThanDelta},
      {"huge length", huge_length, RecordProblem::kShorterThanDelta},
  };
  for (const auto& c : cases) {
    PatchRecord record(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(c.problem, record.FindProblem()) << c.name;
    // Records with a short delta still hold a terminated path, so path() returns its text for
    // them.
    if (c.problem != RecordProblem::kShorterThanDelta) {
      EXPECT_STREQ("", record.path()) << c.name;
    }
  }
}

// Dots count only as a whole component, so "..a" and "b.." pass. A leading "/" is reported as a
// slash, because only a leading backslash makes a path absolute here. The empty path is encoded as
// four zero bytes, so it is terminated and gets as far as the path checks.
TEST(PatchRecordTest, FindsEveryUnsafePath) {
  struct {
    const char* path;
    RecordProblem problem;
  } const cases[] = {
      {"Data\\Sub\\a.bin", RecordProblem::kNone},
      {"..a\\b..", RecordProblem::kNone},
      {"", RecordProblem::kPathEmpty},
      {"\\Windows\\a.dll", RecordProblem::kPathAbsolute},
      {"\\\\server\\share\\a", RecordProblem::kPathAbsolute},
      {"C:\\a.bin", RecordProblem::kPathDrive},
      {"c:a.bin", RecordProblem::kPathDrive},
      {"Data/a.bin", RecordProblem::kPathSlash},
      {"/etc/passwd", RecordProblem::kPathSlash},
      {"a\rb", RecordProblem::kPathControlCharacter},
      {"a\x7F", RecordProblem::kPathControlCharacter},
      {"Data\\\\a.bin", RecordProblem::kPathBadComponent},
      {"Data\\", RecordProblem::kPathBadComponent},
      {".\\a.bin", RecordProblem::kPathBadComponent},
      {"Data\\..\\..\\a.bin", RecordProblem::kPathBadComponent},
      {"..", RecordProblem::kPathBadComponent},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes =
        encode_patch_record(PatchRecordHeader{}, c.path, Bytes("d"));
    EXPECT_EQ(c.problem, PatchRecord(bytes.data(), bytes.size()).FindProblem())
        << c.path;
  }
}

}  // namespace
}  // namespace deltaup
