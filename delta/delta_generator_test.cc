/*
 * Makes deltas for many pairs of files and checks that our driver and the library both turn the
 * old bytes into exactly the new ones. The pairs come from seeded helpers that edit, move, insert
 * and delete, plus hand-picked tiny and degenerate files. Other tests compare our serialized
 * control with the library's, check that generation is repeatable and that the library's generator
 * can still be chosen. The last one skips the generator and builds a control by hand, to reach
 * instructions that ours does not write.
 */
#include "delta/delta_generator.h"

#include <algorithm>

#include "delta/control_writer.h"
#include "delta/delta_testutil.h"
#include "delta/memory_apply.h"

namespace deltaup::delta {

namespace {

// A small deterministic generator for the edits below.
class Dice {
 public:
  // The product wraps at 32 bits; the added 1 gives seed 0 a nonzero state.
  explicit Dice(uint32_t seed) : state_(seed * 2654435761u + 1) {}
  // Returns a value from 0 to limit - 1, or 0 for a limit of 0, which spares callers a check for
  // empty strings. It draws on the upper 31 bits of the state, as the low bits of such a generator
  // repeat after short periods.
  size_t Below(size_t limit) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return limit == 0 ? 0 : static_cast<size_t>((state_ >> 33) % limit);
  }

 private:
  uint64_t state_;
};

// Small stretches overwritten, as a rebuilt binary changes addresses.
std::string Edited(std::string bytes, uint32_t seed, int edits) {
  Dice dice(seed);
  std::string fill = RandomBytes(64, seed);
  for (int i = 0; i < edits && !bytes.empty(); ++i) {
    size_t at = dice.Below(bytes.size());
    // From 1 to 12 bytes, cut where the file ends, so that the length never changes.
    size_t n = std::min(bytes.size() - at, 1 + dice.Below(12));
    // The start in fill is at most 31 and n at most 12, so the stretch ends by byte 43 of 64 and
    // is never cut short.
    bytes.replace(at, n, fill, dice.Below(32), n);
  }
  return bytes;
}

// The file cut in blocks, put together in another order.
std::string Moved(const std::string& bytes, uint32_t seed) {
  std::vector<std::string> blocks;
  // The last block may be shorter: 200000 bytes give 25 full blocks and one of 2025.
  for (size_t at = 0; at < bytes.size(); at += 7919) blocks.push_back(bytes.substr(at, 7919));
  Dice dice(seed);
  // A shuffle from the back: each place takes a block from those not yet placed, itself included,
  // so no block is lost or doubled.
  for (size_t i = blocks.size(); i > 1; --i) std::swap(blocks[i - 1], blocks[dice.Below(i)]);
  std::string moved;
  for (const std::string& block : blocks) moved += block;
  return moved;
}

std::string Inserted(std::string bytes, uint32_t seed) {
  Dice dice(seed);
  // Each insertion has a seed of its own, so the inserted stretches are not copies of one another.
  // The file grows by 40 to 120000 bytes.
  for (int i = 0; i < 40; ++i)
    bytes.insert(dice.Below(bytes.size()), RandomBytes(1 + dice.Below(3000), seed + i));
  return bytes;
}

std::string Deleted(std::string bytes, uint32_t seed) {
  Dice dice(seed);
  // An erasure reaching past the end is cut there, so a small file may run empty, which ends the
  // loop.
  for (int i = 0; i < 40 && !bytes.empty(); ++i)
    bytes.erase(dice.Below(bytes.size()), 1 + dice.Below(3000));
  return bytes;
}

// The name labels failures and is also the stem of the pair's file names, so it must be unique and
// fit for a path.
struct PairCase {
  const char* name;
  std::string old_bytes;
  std::string new_bytes;
};

// The tiny pairs reach the generator's special cases. Copying the 7 bytes of "abcdefg" would cost
// more than the 32 bytes plus name that an old file entry takes, so BuildDeltaControl sends the
// new bytes whole. An empty new file needs neither source.
std::vector<PairCase> GeneratedPairs() {
  const std::string binary = RandomBytes(200000, 1);
  const std::string text = CompressibleBytes(150000, 2);  // letters: indexed as text
  const std::string zeros(70000, '\0');
  return {
      {"empty_to_empty", "", ""},
      {"empty_to_some", "", RandomBytes(1000, 3)},
      {"some_to_empty", RandomBytes(1000, 4), ""},
      {"one_byte_same", "x", "x"},
      {"one_byte_changed", "x", "y"},
      {"one_byte_to_many", "x", binary.substr(0, 100)},
      {"shorter_than_a_window", "abcdefg", "abcdefgh"},
      {"identical", binary, binary},
      {"random_edits", binary, Edited(binary, 5, 300)},
      {"moves", binary, Moved(binary, 6)},
      {"insertions", binary, Inserted(binary, 7)},
      {"deletions", binary, Deleted(binary, 8)},
      {"moves_and_edits", binary, Edited(Moved(binary, 9), 10, 100)},
      {"unrelated", binary, RandomBytes(150000, 11)},
      {"text_edits", text, Edited(Inserted(text, 12), 13, 200)},
      {"runs_of_zeros", zeros + binary.substr(0, 5000) + zeros,
       binary.substr(0, 2000) + zeros + zeros.substr(0, 100) + binary.substr(1000, 5000)},
      {"appended", binary.substr(0, 100000), binary},
      {"truncated", binary, binary.substr(0, 100000)},
  };
}

class DeltaGeneratorTest : public DeltaTest {
 protected:
  // The delta applied by our driver: its output's bytes, or "<failed>".
  std::string ApplyWithDriver(const std::string& delta, const std::string& name) {
    std::string out = Path(name + ".out");
    // The marker keeps a failure apart from an empty output, which is the right result for the
    // pairs whose new file is empty.
    if (ApplyDeltaPatch(delta.c_str(), Path(name + ".old").c_str(), out.c_str()) != 0)
      return "<failed>";
    return ReadFileBytes(out);
  }
};

TEST_F(DeltaGeneratorTest, EveryDeltaAppliesBothWaysToTheNewBytes) {
  for (const PairCase& pair : GeneratedPairs()) {
    SCOPED_TRACE(pair.name);
    std::string delta = MakeDelta(pair.name, pair.old_bytes, pair.new_bytes);
    std::string by_driver = ApplyWithDriver(delta, pair.name);
    // Comparing inside EXPECT_TRUE keeps whole files out of a failure's message; the digests that
    // follow give a short value to print.
    EXPECT_TRUE(by_driver == pair.new_bytes);
    EXPECT_EQ(Md5Hex(by_driver), Md5Hex(pair.new_bytes));
    std::string by_library;
    EXPECT_TRUE(ApplyWithLibrary(ReadFileBytes(delta), pair.old_bytes, &by_library));
    EXPECT_TRUE(by_library == pair.new_bytes);
    EXPECT_EQ(Md5Hex(by_library), Md5Hex(pair.new_bytes));
  }
}

// Our serializer against the library's: the control the library reads from
// our delta, written again by the library, gives our very bytes.
TEST_F(DeltaGeneratorTest, ControlIsWrittenAsTheLibraryWritesIt) {
  for (const PairCase& pair : GeneratedPairs()) {
    SCOPED_TRACE(pair.name);
    std::string delta = MakeDelta(pair.name, pair.old_bytes, pair.new_bytes);
    XdeltaControl* control = ReadControl(delta);
    ASSERT_NE(control, nullptr);
    // The serialized control is compared before compression, so gzip settings play no part here.
    EXPECT_TRUE(SerializeControl(control) == SplitDelta(delta).control);
    xdp_control_free(control);
  }
}

TEST_F(DeltaGeneratorTest, SameFilesGiveTheSameDelta) {
  const std::string old_bytes = RandomBytes(100000, 20);
  const std::string new_bytes = Edited(Moved(old_bytes, 21), 22, 50);
  std::string first = ReadFileBytes(MakeDelta("first", old_bytes, new_bytes));
  std::string second = ReadFileBytes(MakeDelta("second", old_bytes, new_bytes));
  // Whole files are compared, so the header and gzip members must agree too, and the names "first"
  // and "second" must not get into the delta.
  EXPECT_TRUE(first == second);
}

TEST_F(DeltaGeneratorTest, TheLibrarysGeneratorStaysAvailable) {
  const std::string old_bytes = RandomBytes(100000, 23);
  const std::string new_bytes = Edited(old_bytes, 24, 50);
  std::string library = MakeDelta("library", old_bytes, new_bytes, DeltaGeneratorKind::Library);
  std::string own = MakeDelta("own", old_bytes, new_bytes);
  // Our generator repeats itself byte for byte, so a difference here shows that the argument
  // really chose another one.
  EXPECT_FALSE(ReadFileBytes(library) == ReadFileBytes(own));
  EXPECT_TRUE(ApplyWithDriver(library, "library") == new_bytes);
}

// Copies from the patch data at any offsets, which a delta may ask for when
// it does not mark its patch data sequential: our driver applies them as
// the library does, with the segments compressed or not.
TEST_F(DeltaGeneratorTest, PatchDataCopiedOutOfOrderApplies) {
  const std::string old_bytes = RandomBytes(3000, 30);
  const std::string data = RandomBytes(500, 31);
  // Each entry is source index, offset and length, with 0 for the patch data and 1 for the old
  // file. The patch data is read at 300, then back at 0, then across both stretches at 250, later
  // whole, and last its final byte alone.
  const deltaup::ControlInstruction instructions[] = {
      {0, 300, 100}, {1, 0, 1000}, {0, 0, 300}, {0, 250, 100}, {1, 2000, 500}, {0, 400, 100},
      {0, 0, 500},   {0, 499, 1}};
  deltaup::DeltaControl control;
  std::string new_bytes;
  for (const deltaup::ControlInstruction& inst : instructions) {
    // The expected output follows the same instructions, 2601 bytes in all.
    new_bytes += (inst.index == 0 ? data : old_bytes).substr(inst.offset, inst.length);
    control.instructions.push_back(inst);
  }
  control.to_length = static_cast<uint32_t>(new_bytes.size());
  control.has_data = true;
  deltaup::ControlSource data_source;
  data_source.name = "(patch data)";
  data_source.length = static_cast<uint32_t>(data.size());
  // The sequential mark stays unset, so the offsets count. BuildDeltaControl sets it and writes
  // offset 0 for each piece of patch data.
  data_source.is_data = true;
  deltaup::ControlSource old_source;
  old_source.name = "old";
  old_source.length = static_cast<uint32_t>(old_bytes.size());
  auto md5_of = [](const std::string& bytes, uint8_t digest[16]) {
    Md5Context ctx;
    Md5Init(&ctx);
    Md5Update(&ctx, reinterpret_cast<const guint8*>(bytes.data()), bytes.size());
    Md5Final(digest, &ctx);
  };
  md5_of(new_bytes, control.to_md5);
  md5_of(data, data_source.md5);
  md5_of(old_bytes, old_source.md5);
  // The order must match the indices used in the instructions.
  control.sources = {data_source, old_source};
  std::vector<uint8_t> serialized = deltaup::SerializeDeltaControl(control);
  Write("scattered.old", old_bytes);
  // Both rounds use the same serialized control; only the container's flags differ. The casts give
  // the list a single element type.
  for (uint32_t flags : {uint32_t{kSegmentsCompressedFlag}, uint32_t{0}}) {
    SCOPED_TRACE(flags);
    DeltaImage image;
    image.flags = flags;
    image.data = data;
    image.control.assign(serialized.begin(), serialized.end());
    std::string delta = Write("scattered.xd", BuildDelta(image));
    EXPECT_TRUE(ApplyWithDriver(delta, "scattered") == new_bytes);
    std::string by_library;
    EXPECT_TRUE(ApplyWithLibrary(ReadFileBytes(delta), old_bytes, &by_library));
    EXPECT_TRUE(by_library == new_bytes);
  }
}

}  // namespace

}  // namespace deltaup::delta
