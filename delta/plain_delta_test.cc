#include "delta/plain_delta.h"

#include <gtest/gtest.h>

#include "delta/delta.h"
#include "delta/delta_testutil.h"
#include "delta/portable/portable_apply.h"

namespace deltaup::delta {
namespace {

struct PlainCase {
  const char* name;
  std::string old_bytes;
  std::string new_bytes;
  uint32_t instructions;  // head copy, patch data, tail copy: those needed
};

class PlainDeltaTest : public DeltaTest {};

// Each delta applies to the new bytes with the library's driver and with
// the portable backend, and copies from the old file what it shares.
TEST_F(PlainDeltaTest, AppliesToTheNewBytesWithBothBackends) {
  const std::string old_bytes = RandomBytes(5000, 1);
  const std::string middle = RandomBytes(300, 2);
  const std::vector<PlainCase> cases = {
      {"empty_to_empty", "", "", 0},
      {"empty_to_some", "", middle, 1},
      {"some_to_empty", old_bytes, "", 0},
      {"identical", old_bytes, old_bytes, 1},
      {"middle_changed", old_bytes, old_bytes.substr(0, 2000) + middle + old_bytes.substr(2500), 3},
      {"appended", old_bytes, old_bytes + middle, 2},
      {"prepended", old_bytes, middle + old_bytes, 2},
      {"too_little_shared", "abcdef", "abcxyz", 1},
  };
  for (const PlainCase& c : cases) {
    SCOPED_TRACE(c.name);
    PlainDelta made;
    ASSERT_TRUE(MakePlainDelta(c.old_bytes, c.new_bytes, "old", "new", &made));
    EXPECT_EQ(c.instructions, made.instruction_count);
    const std::string delta = Write("delta", made.bytes);
    const std::string old_path = Write("old", c.old_bytes);
    ASSERT_EQ(0, ApplyDeltaPatch(delta.c_str(), old_path.c_str(), Path("by_library").c_str()));
    EXPECT_EQ(c.new_bytes, ReadFileBytes(Path("by_library")));
    ASSERT_EQ(Result::Applied, PortableApplyDeltaPatch(delta.c_str(), old_path.c_str(),
                                                   Path("by_portable").c_str()));
    EXPECT_EQ(c.new_bytes, ReadFileBytes(Path("by_portable")));
  }
}

}  // namespace
}  // namespace deltaup::delta
