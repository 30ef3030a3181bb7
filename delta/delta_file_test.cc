/*
 * Checks how the container reader takes good, damaged and odd deltas: whether it returns a record,
 * what the record holds and what goes to stderr. Most tests copy one well-formed image, change a
 * part of it, build the bytes again and read them, so that a refusal can be laid to that change.
 * Readings within a test share the fixture's context, which matters where one delta's flags affect
 * the next reading. A record that was returned is taken apart in a fixed order, its handle first
 * and the record last.
 */
#include "delta/delta_file.h"

#include "delta/delta_testutil.h"

namespace deltaup::delta {

namespace {

// New bytes that share most of their content with the old ones, so that the
// delta names both its patch data and the old file.
std::string Edited(const std::string& old_bytes) {
  std::string edited = old_bytes;
  // With 5000 old bytes the insertion falls at 2500: both halves can be copied from the old file,
  // while the 100 new bytes must come as patch data.
  edited.insert(edited.size() / 2, RandomBytes(100, 99));
  return edited;
}

class DeltaFileTest : public DeltaTest {
 protected:
  void SetUp() override {
    DeltaTest::SetUp();
    std::string old_bytes = RandomBytes(5000, 1);
    // Tests alter copies of this image, so it still describes a valid delta after a damaged one
    // was read.
    base_ = SplitDelta(MakeDelta("base", old_bytes, Edited(old_bytes)));
  }

  DeltaImage base_;
};

TEST_F(DeltaFileTest, ShippedLayoutReadsSilentlyWithTwoSources) {
  std::string path = MakeDelta("shipped", RandomBytes(4000, 3), Edited(RandomBytes(4000, 3)));
  std::string bytes = ReadFileBytes(path);
  // Flags and name lengths are big-endian: 00 00 00 08 is the compressed-segments flag, then 00 03
  // twice for "old" and "new". The explicit length 16 keeps the string from ending at its first
  // zero byte.
  EXPECT_EQ(bytes.substr(0, 16), std::string("%XDZ004%\0\0\0\x08\0\x03\0\x03", 16));
  EXPECT_EQ(bytes.substr(16, 16), std::string(16, '\0'));
  EXPECT_EQ(bytes.substr(bytes.size() - 8), "%XDZ004%");

  DeltaPatch* patch = nullptr;
  EXPECT_EQ(Stderr([&] { patch = ReadDeltaPatch(&context_, path.c_str()); }), "");
  ASSERT_NE(patch, nullptr);
  EXPECT_TRUE(patch->has_trailer);
  EXPECT_EQ(patch->flags, kSegmentsCompressedFlag);
  EXPECT_STREQ(patch->from_name, "old");
  EXPECT_STREQ(patch->to_name, "new");
  // The names follow the 32 header bytes without terminators: 32 + 3 + 3 = 38.
  EXPECT_EQ(patch->data_offset, 38u);
  ASSERT_NE(patch->data_source, nullptr);
  ASSERT_NE(patch->from_source, nullptr);
  EXPECT_STREQ(patch->data_source->name, "(patch data)");
  EXPECT_EQ(patch->from_source->len, 4000u);
  EXPECT_EQ(patch->control->to_len, 4100u);
  EXPECT_EQ(patch->control->source_info_len, 2u);
  // The handle goes before the record: FreeDeltaPatch does not release it, and delta_in cannot be
  // read once the record is freed.
  ReleaseReadHandle(patch->delta_in);
  FreeHandle(patch->delta_in);
  FreeDeltaPatch(patch);
}

TEST_F(DeltaFileTest, MagicTable) {
  struct Case {
    const char* magic;
    bool has_tail_magic;
    bool accepted;
    const char* message;
  } cases[] = {
      {"%XDZ004%", true, true, ""},
      {"%XDZ003%", true, true, ""},
      {"%XDZ002%", false, true, ""},
      {"%XDZ001%", true, false, "XDelta: delta format is unsupported (too old)\n"},
      {"%XDZ000%", true, false, "XDelta: delta format is unsupported (too old)\n"},
      {"%XDELTA%", true, false, "XDelta: delta format is unsupported (too old)\n"},
      {"%XDZ005%", true, false, "XDelta: {path}: bad magic number: not a valid delta\n"},
      {"GIF89a..", true, false, "XDelta: {path}: bad magic number: not a valid delta\n"},
  };
  for (const Case& c : cases) {
    DeltaImage image = base_;
    // Both magics change together, so that a case fails on the magic itself and not on a mismatch
    // between head and tail.
    image.magic = image.trailing_magic = c.magic;
    image.has_tail_magic = c.has_tail_magic;
    auto [accepted, printed] = Read(image);
    std::string expected = c.message;
    // The test directory is known only at run time, so the table holds a six-character placeholder
    // for the path.
    size_t at = expected.find("{path}");
    if (at != std::string::npos) expected.replace(at, 6, Path("delta"));
    EXPECT_EQ(accepted, c.accepted) << c.magic;
    EXPECT_EQ(printed, expected) << c.magic;
  }
}

TEST_F(DeltaFileTest, TrailingMagicMustEqualLeadingMagic) {
  DeltaImage image = base_;
  // Either magic is accepted when it stands at both ends; here only their difference is refused.
  image.magic = "%XDZ003%";
  image.trailing_magic = "%XDZ004%";
  auto [accepted, printed] = Read(image);
  EXPECT_FALSE(accepted);
  EXPECT_EQ(printed, "XDelta: " + Path("delta") + ": bad trailing magic number, delta is corrupt\n");
}

TEST_F(DeltaFileTest, ShortFilesFailOnTheHeader) {
  // These lengths are all below the 32 header bytes: 8 ends just after the magic, 31 lacks a
  // single byte.
  for (size_t length : {0, 5, 8, 20, 31}) {
    auto [accepted, printed] = ReadBytes(BuildDelta(base_).substr(0, length));
    EXPECT_FALSE(accepted) << length;
    EXPECT_EQ(printed.rfind("XDelta: read failed: ", 0), 0u) << length << printed;
  }
}

TEST_F(DeltaFileTest, NamesAndFlags) {
  DeltaImage image = base_;
  image.from_name = image.to_name = "";
  image.flags |= 0xFFFFFFF0;  // bits above bit 3 are ignored
  std::string path = Write("noname", BuildDelta(image));
  DeltaPatch* patch = ReadDeltaPatch(&context_, path.c_str());
  ASSERT_NE(patch, nullptr);
  // Without names the patch data begins right after the header.
  EXPECT_EQ(patch->data_offset, 32u);
  EXPECT_STREQ(patch->from_name, "");
  EXPECT_FALSE(context_.no_verify);
  ReleaseReadHandle(patch->delta_in);
  FreeHandle(patch->delta_in);
  FreeDeltaPatch(patch);

  // 40000 is 0x9C40, which reads as -25536 in the signed 16-bit from_name_len.
  image.from_name = std::string(40000, 'n');  // upper bit of the length half set
  EXPECT_FALSE(Read(image).first);
}

TEST_F(DeltaFileTest, ControlOffsetOutOfPlace) {
  DeltaImage plain = base_;
  plain.flags = 0;
  uint32_t length = static_cast<uint32_t>(BuildDelta(plain).size());
  std::string eof = "XDelta: unexpected EOF in " + Path("delta") + "\n";

  // The tail takes 12 bytes, so this offset points one byte into it.
  plain.control_offset_override = length - 11;  // past L - tail
  EXPECT_EQ(Read(plain), std::make_pair(false, eof));
  plain.control_offset_override = 10;  // inside the header: not a control
  EXPECT_EQ(Read(plain), std::make_pair(false, std::string("XDelta: Delta control is corrupt\n")));

  DeltaImage compressed = base_;
  compressed.control_offset_override = length + 100;
  EXPECT_FALSE(Read(compressed).first);
}

TEST_F(DeltaFileTest, SourceClassification) {
  std::string old_bytes = RandomBytes(3000, 5);
  // A real delta lends its two source entries, patch data first and old file second; the cases
  // below recombine them.
  XdeltaControl* control = ReadControl(MakeDelta("two", old_bytes, Edited(old_bytes)));
  ASSERT_NE(control, nullptr);
  ASSERT_EQ(control->source_info_len, 2u);
  XdeltaSourceInfo* data = control->source_info[0];
  XdeltaSourceInfo* from = control->source_info[1];
  guint32 kept_inst_len = control->inst_len;
  XdeltaSourceInfo** kept = control->source_info;
  const std::string incompatible =
      "XDelta: The delta was not produced according by the `xdelta delta' command\n";
  // Patch data sources must come before the old file, which may appear once at most; an empty list
  // passes too.
  struct Case {
    std::vector<XdeltaSourceInfo*> sources;
    bool accepted;
    std::string message;
  } cases[] = {
      {{}, true, ""},
      {{data}, true, ""},
      {{from}, true, ""},
      {{data, from}, true, ""},
      {{data, data}, true, ""},
      {{from, data}, false, incompatible},
      {{from, from}, false, incompatible},
      {{data, from, from}, false, incompatible},
  };
  for (Case& c : cases) {
    control->source_info = c.sources.data();
    control->source_info_len = static_cast<guint32>(c.sources.size());
    // With {data} alone, for example, a kept instruction naming index 1 would have no source.
    control->inst_len = 0;  // instruction indices are checked by the library
    DeltaImage image = base_;
    image.control = SerializeControl(control);
    EXPECT_EQ(Read(image), std::make_pair(c.accepted, c.message)) << c.sources.size();
  }
  // The control gets its own array back before it is freed, since the arrays used in the loop
  // belong to the table's vectors.
  control->source_info = kept;
  control->source_info_len = 2;
  control->inst_len = kept_inst_len;
  xdp_control_free(control);
}

TEST_F(DeltaFileTest, VersionZeroControlIsConverted) {
  const std::string converting = "XDelta: Reading a version 1.0 delta control\n";
  DeltaImage image = base_;
  for (guint32 sources : {0, 1}) {
    image.control = Version0Control(sources, 0);
    // The notice is no refusal: the control is accepted after it is printed, with no source as
    // with one.
    EXPECT_EQ(Read(image), std::make_pair(true, converting)) << sources;
  }
}

TEST_F(DeltaFileTest, NoVerifyWarnsOnTheNextDelta) {
  DeltaImage image = base_;
  image.flags |= kNoVerifyFlag;
  // The flag is taken over silently; the warning comes when a later reading finds no_verify
  // already set in the context. That reading also resets it from its own flags, so the third one
  // is silent again.
  EXPECT_EQ(Read(image), std::make_pair(true, std::string()));
  EXPECT_TRUE(context_.no_verify);
  const std::string warning = "XDelta: --noverify is only accepted when creating a delta\n";
  EXPECT_EQ(Read(base_), std::make_pair(true, warning));
  EXPECT_FALSE(context_.no_verify);
  EXPECT_EQ(Read(base_), std::make_pair(true, std::string()));
}

TEST_F(DeltaFileTest, GzipDeltaFileIsReadThroughATemporaryCopy) {
  std::string path = Write("whole.gz", Gzip(BuildDelta(base_)));
  DeltaPatch* patch = ReadDeltaPatch(&context_, path.c_str());
  ASSERT_NE(patch, nullptr);
  EXPECT_EQ(NewTempCopies().size(), 1u);
  // The handle keeps the name the caller gave, not that of the temporary copy.
  EXPECT_STREQ(patch->delta_in->name, path.c_str());
  ReleaseReadHandle(patch->delta_in);
  FreeHandle(patch->delta_in);
  FreeDeltaPatch(patch);
  EXPECT_TRUE(NewTempCopies().empty());

  // A failed reading leaves no copy either.
  DeltaImage bad = base_;
  // The trailing magic lies inside the gzip data, so the file must be inflated before the mismatch
  // can show.
  bad.trailing_magic = "%XDZ003%";
  WriteFileBytes(path, Gzip(BuildDelta(bad)));
  EXPECT_FALSE(ReadBytes(Gzip(BuildDelta(bad))).first);
  EXPECT_TRUE(NewTempCopies().empty());
}

}  // namespace

namespace {

// Only a delta about to be applied has its patch data inflated ahead: one
// read for its control alone starts no thread for it.
TEST_F(DeltaFileTest, OnlyADeltaToBeAppliedHasItsDataInflatedAhead) {
  std::string path = Write("delta", BuildDelta(base_));
  for (bool to_apply : {false, true}) {
    DeltaPatch* patch = to_apply ? ReadDeltaPatchToApply(&context_, path.c_str())
                                 : ReadDeltaPatch(&context_, path.c_str());
    ASSERT_NE(patch, nullptr);
    EXPECT_EQ(patch->delta_in->segment_ahead, to_apply);
    // Reading only marks the handle: even for a delta to be applied, ahead is still null when the
    // record is returned.
    EXPECT_EQ(patch->delta_in->ahead, nullptr);
    Release(patch->delta_in);
    FreeDeltaPatch(patch);
  }
}

}  // namespace

}  // namespace deltaup::delta
