/*
 * Makes a sound record for a 20000-byte old file, then checks that VerifyRecord finds no problem
 * in it and that damage yields exactly the problems listed. SetUp writes the files and keeps the
 * record's bytes. A case then damages either the installed file or its own copy of those bytes,
 * and Verify runs on the result. The sizes quoted in the expected messages follow from the files
 * SetUp writes.
 */
#include "tools/record_verifier.h"

#include <gtest/gtest.h>

#include <functional>

#include "delta/delta.h"
#include "platform/env_linux.h"
#include "platform/temp_folder.h"
#include "tools/record_maker.h"
#include "tools/tools_testutil.h"

namespace deltaup {
namespace {

// Stores value least significant byte first, so 999 (0x3E7) becomes E7 03 00 00. Nothing checks
// the bounds: record must already hold offset + 4 bytes.
void PutField(std::vector<uint8_t>* record, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*record)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

class RecordVerifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    delta::InitDeltaDriver();
    old_bytes_ = Bytes(20000, 7);
    dir_.Write("old/Data/a.bin", old_bytes_);
    // Puts the 7 bytes of "changed" in place of 100 old ones: 9000 + 7 + 10900 = 19907 bytes, the
    // 20000 - 93 passed as the job's last size.
    dir_.Write("new/a.bin", old_bytes_.substr(0, 9000) + "changed" + old_bytes_.substr(9100));
    RecordJob job{dir_.PathOf("old/Data/a.bin"), dir_.PathOf("new/a.bin"), "Data\\a.bin",
                  "DATA_A_BIN_0000", old_bytes_.size(), old_bytes_.size() - 93};
    MadeRecord made = MakeRecord(env_, job, dir_.PathOf("made.delta"));
    ASSERT_EQ(made.error, "");
    record_ = made.bytes;
  }

  std::vector<std::string> Verify(const std::vector<uint8_t>& record) {
    return VerifyRecord(env_, dir_.PathOf("old"), PatchRecord(record.data(), record.size()),
                        dir_.PathOf("scratch.delta"));
  }

 public:  // for the damage of each case
  // A TEST_F body belongs to a derived class, which cannot reach protected members through a plain
  // RecordVerifierTest&, the type the damage functions take.
  LinuxEnv env_;
  TempFolder dir_;
  std::string old_bytes_;
  std::vector<uint8_t> record_;
};

TEST_F(RecordVerifierTest, AcceptsTheRecordForItsOldFileAndLeavesNothing) {
  std::map<std::string, std::string> before = FilesBelow(dir_.path());
  EXPECT_TRUE(Verify(record_).empty());
  EXPECT_TRUE(FilesBelow(dir_.path()) == before);
}

TEST_F(RecordVerifierTest, NamesEveryInconsistency) {
  // The delta starts at byte 40, so the case that resizes to delta_at + 10 leaves 10 bytes of it,
  // fewer than the header announces.
  const size_t delta_at = 28 + 12;  // "Data\a.bin" is 10 bytes
  const struct {
    const char* what;
    std::function<void(RecordVerifierTest&, std::vector<uint8_t>&)> damage;
    std::vector<const char*> problems;
  } cases[] = {
      {"installed file changed",
       [](RecordVerifierTest& t, std::vector<uint8_t>&) {
         // Keeps the length at 20000, so the size still matches and only the CRC-32 is reported.
         t.dir_.Write("old/Data/a.bin", "X" + t.old_bytes_.substr(1));
       },
       {"installed file has CRC-32 "}},
      {"installed file missing",
       [](RecordVerifierTest& t, std::vector<uint8_t>&) {
         t.env_.DeleteFile(t.dir_.PathOf("old/Data/a.bin"));
       },
       {"missing from the folder"}},
      {"trailing magic of the delta damaged",
       [](RecordVerifierTest&, std::vector<uint8_t>& r) { r.back() ^= 1; },
       {"reading the delta printed: XDelta: ", "the delta cannot be read"}},
      {"newSize wrong", [](RecordVerifierTest&, std::vector<uint8_t>& r) { PutField(&r, 4, 5); },
       {"the delta builds 19907 bytes, newSize is 5"}},
      {"instructionCount wrong",
       [](RecordVerifierTest&, std::vector<uint8_t>& r) { PutField(&r, 12, 999); },
       {"instructionCount is 999"}},
      {"oldSize wrong", [](RecordVerifierTest&, std::vector<uint8_t>& r) { PutField(&r, 0, 7); },
       {"installed file has 20000 bytes, the record expects 7",
        "the delta expects a 20000-byte old file, oldSize is 7"}},
      {"reserved field set",
       [](RecordVerifierTest&, std::vector<uint8_t>& r) { PutField(&r, 24, 1); },
       {"reserved fields are not 0"}},
      {"delta cut short",
       [](RecordVerifierTest&, std::vector<uint8_t>& r) { r.resize(delta_at + 10); },
       {"shorter than its path and delta length say"}},
  };
  for (const auto& c : cases) {
    // gtest has already run SetUp once; running it again restores the installed file, which
    // earlier cases overwrite or delete.
    SetUp();
    std::vector<uint8_t> record = record_;
    c.damage(*this, record);
    std::vector<std::string> problems = Verify(record);
    // Stops before the loop indexes c.problems out of range. The comparison goes by position, so
    // the order in which problems are reported counts too.
    ASSERT_EQ(problems.size(), c.problems.size()) << c.what << ": " << ::testing::PrintToString(problems);
    for (size_t i = 0; i < problems.size(); ++i)
      EXPECT_NE(problems[i].find(c.problems[i]), std::string::npos) << c.what << ": " << problems[i];
    EXPECT_FALSE(env_.FileExists(dir_.PathOf("scratch.delta")));
  }
}

}  // namespace
}  // namespace deltaup
