#include "delta/control_check.h"

#include <string>
#include <utility>
#include <vector>

#include "delta/delta_testutil.h"

namespace deltaup::delta {

namespace {

// A current control as the library serializes it, with sources of the
// given names (the first one the patch data) and instructions from the
// first source.
std::string CurrentControl(const std::vector<std::string>& names, guint32 instructions) {
  std::vector<XdeltaSourceInfo> sources(names.size());
  std::vector<XdeltaSourceInfo*> source_list;
  for (size_t i = 0; i < names.size(); i++) {
    sources[i].name = names[i].c_str();
    sources[i].len = 9;
    sources[i].isdata = i == 0;
    source_list.push_back(&sources[i]);
  }
  std::vector<XdeltaInstruction> instruction_list(instructions, {0, 1, 2, 0});
  XdeltaControl control = {};
  control.to_len = 5;
  control.has_data = TRUE;
  control.source_info_len = static_cast<guint32>(names.size());
  control.source_info = source_list.data();
  control.inst_len = instructions;
  control.inst = instruction_list.data();
  return SerializeControl(&control);
}

// One source and one instruction, every number a single group.
std::string SmallControl() { return CurrentControl({"ab"}, 1); }

// Where the numbers of SmallControl() and of Version0Control(1, 0) are.
const size_t kSmallControlNumbers[] = {24, 26, 27, 46, 49, 50, 51, 52};
const size_t kVersion0Numbers[] = {9, 42, 43, 76, 77};

// The one-group number at offset written in groups groups.
std::string Widened(const std::string& control, size_t offset, size_t groups) {
  std::string number(groups - 1, '\x80');
  number[0] = static_cast<char>(control[offset] | 0x80);
  number += '\0';
  return control.substr(0, offset) + number + control.substr(offset + 1);
}

class ControlCheckTest : public DeltaTest {
 protected:
  void SetUp() override {
    DeltaTest::SetUp();
    std::string old_bytes = RandomBytes(4000, 7);
    std::string new_bytes = old_bytes;
    new_bytes.insert(2000, RandomBytes(50, 8));
    // Compressed segments: the gzip stream, unlike a plain segment, ends
    // where the control ends.
    base_ = SplitDelta(MakeDelta("base", old_bytes, new_bytes));
  }

  std::pair<bool, std::string> ReadControl(const std::string& control) {
    DeltaImage image = base_;
    image.control = control;
    return Read(image);
  }

  DeltaImage base_;
};

TEST_F(ControlCheckTest, TheLibraryReadsTheControlFromItsStartAfterTheWalk) {
  for (uint32_t flags : {0u, uint32_t{kSegmentsCompressedFlag}}) {
    base_.flags = flags;
    std::string path = Write("whole", BuildDelta(base_));
    EXPECT_EQ(Stderr([&] {
                EXPECT_EQ(
                    ApplyDeltaPatch(path.c_str(), Path("base.old").c_str(), Path("out").c_str()),
                    0);
              }),
              "")
        << flags;
    EXPECT_TRUE(ReadFileBytes(Path("out")) == ReadFileBytes(Path("base.new"))) << flags;
  }
}

TEST_F(ControlCheckTest, LayoutOfTheSmallControl) {
  const std::string control = SmallControl();
  ASSERT_EQ(control.size(), 53u);
  const std::string numbers = {5, 1, 2, 9, 1, 0, 1, 2};
  for (size_t i = 0; i < numbers.size(); i++)
    EXPECT_EQ(control[kSmallControlNumbers[i]], numbers[i]) << kSmallControlNumbers[i];
  EXPECT_EQ(control.substr(28, 2), "ab");
  EXPECT_EQ(ReadControl(control), std::make_pair(true, std::string()));
}

// The library reads a number of any length into a fixed buffer on its
// stack; a number of 25 groups ran over it and aborted the process.
TEST_F(ControlCheckTest, NumbersOfMoreThanFiveGroupsAreRefused) {
  const std::string corrupt = "XDelta: Delta control is corrupt\n";
  const std::string converting = "XDelta: Reading a version 1.0 delta control\n";
  struct Case {
    std::string control;
    const size_t* offsets;
    size_t count;
    std::string accepted_message;
  } cases[] = {
      {SmallControl(), kSmallControlNumbers, std::size(kSmallControlNumbers), ""},
      {Version0Control(1, 0), kVersion0Numbers, std::size(kVersion0Numbers), converting},
  };
  for (const Case& c : cases) {
    for (size_t i = 0; i < c.count; i++) {
      size_t offset = c.offsets[i];
      EXPECT_EQ(ReadControl(Widened(c.control, offset, 5)),
                std::make_pair(true, c.accepted_message))
          << offset;
      for (size_t groups : {6, 30})
        EXPECT_EQ(ReadControl(Widened(c.control, offset, groups)), std::make_pair(false, corrupt))
            << offset << " " << groups;
    }
  }
}

// The library allocates whatever the size word says; the serializer writes
// the size the control takes in memory.
TEST_F(ControlCheckTest, SizeWordMustBeTheSizeTheSerializerCounts) {
  const std::string corrupt = "XDelta: Delta control is corrupt\n";
  const std::string converting = "XDelta: Reading a version 1.0 delta control\n";
  std::vector<std::pair<std::string, std::string>> controls;
  for (const std::vector<std::string>& names :
       {std::vector<std::string>{}, {"a"}, {"(patch data)", "old"}, {"1234567", "12345678"}}) {
    for (guint32 instructions : {0, 1, 3}) {
      if (names.empty() && instructions > 0) continue;  // an index needs a source
      controls.push_back({CurrentControl(names, instructions), ""});
    }
  }
  controls.push_back({Version0Control(0, 0), converting});
  controls.push_back({Version0Control(1, 0), converting});
  for (const auto& [control, message] : controls) {
    EXPECT_EQ(ReadControl(control), std::make_pair(true, message));
    guint32 size = (guint8(control[4]) << 24) | (guint8(control[5]) << 16) |
                   (guint8(control[6]) << 8) | guint8(control[7]);
    for (guint32 wrong : {size - 8, size + 8, 0x7FFFFFFFu}) {
      std::string changed = control;
      for (int i = 0; i < 4; i++) changed[4 + i] = static_cast<char>(wrong >> (24 - 8 * i));
      EXPECT_EQ(ReadControl(changed), std::make_pair(false, corrupt)) << size << " " << wrong;
    }
  }
}

// The library's own check leaks the control it has read, so the walk makes
// it, with the library's event.
TEST_F(ControlCheckTest, AnIndexNamingNoSourceIsRefusedAsTheLibraryWould) {
  std::string control = CurrentControl({"ab", "cd"}, 3);
  const size_t second_index = control.size() - 6;  // three one-byte numbers each
  ASSERT_EQ(control.substr(second_index - 3, 4), std::string("\0\1\2\0", 4));
  for (char index : {2, 9}) {
    control[second_index] = index;
    EXPECT_EQ(ReadControl(control),
              std::make_pair(false, "XDelta: Instruction references out-of-range source index: " +
                                        std::to_string(index) + "\n"));
  }
}

TEST_F(ControlCheckTest, EveryCutOfAControlIsRefused) {
  for (const std::string& control : {base_.control, SmallControl(), Version0Control(1, 0)}) {
    ASSERT_TRUE(ReadControl(control).first);
    for (size_t length = 0; length < control.size(); length++) {
      auto [accepted, printed] = ReadControl(control.substr(0, length));
      EXPECT_FALSE(accepted) << length;
      EXPECT_EQ(printed.rfind("XDelta: read failed: ", 0), 0u) << length << printed;
    }
  }
}

// The library aborts the process when it converts a version-0 control with
// instructions.
TEST_F(ControlCheckTest, VersionZeroControlWithInstructionsIsRefused) {
  const std::string refused = "XDelta: " + Path("delta") +
                              ": version 1.0 delta control with instructions is unsupported\n";
  for (guint32 sources : {0, 1, 2})
    EXPECT_EQ(ReadControl(Version0Control(sources, 3)), std::make_pair(false, refused)) << sources;
}

}  // namespace

}  // namespace deltaup::delta
