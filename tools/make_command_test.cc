// deltaup make and deltaup inspect, run as a publisher runs them, over a
// generated pair of product trees; the records are then applied by the
// patch step itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "engine/patch_applier.h"
#include "platform/env_linux.h"
#include "shell/resource_store.h"
#include "tools/tools_testutil.h"

namespace deltaup {
namespace {

// One record as the inspection should list it. The path keeps "/" so that it can open the file in
// either tree; Backslashed turns it into the form the tool prints.
struct ExpectedRecord {
  std::string name;
  std::string path;  // "/" separated
};

// In ascending resource-name order, which is neither the order of the paths
// nor of their case.
const ExpectedRecord kExpected[] = {
    {"ALPHA_TXT_0000", "alpha.txt"},
    {"DATA_MAPS_LEVEL1_MAP_0000", "Data/Maps/Level1.MAP"},
    {"DATA_ONE_BIN_0000", "Data/one.bin"},
    {"DATA_PAK_0000", "Data.pak"},
    {"DATA_SHRINK_TXT_0000", "Data/shrink.txt"},
    {"GAME_EXE_0000", "Game.exe"},
    {"SOUNDS_MUSIC_OGG_0000", "Sounds/Music.OGG"},
};

// Builds an old and a new product tree in a temporary folder: seven files that differ, two that
// are the same, and one on each side that the other lacks. Tests may add files before they call
// Make, since the tool reads the trees only when it runs. The counts in the expected output (7
// records, 2 unchanged) follow from SetUp, so a file added there changes the expectations of
// several tests.
class MakeCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string map = Bytes(3 << 20, 1);
    Both("Game.exe", "game version 1", "game version 2, longer");
    // The new map keeps the first 1,000,000 bytes, gains 8 and drops 500, so all that follows
    // moves 492 bytes towards the start: 3,145,728 bytes become 3,145,236. The delta has to find
    // the long tail at another offset.
    Both("Data/Maps/Level1.MAP", map, map.substr(0, 1000000) + "inserted" + map.substr(1000500));
    Both("Data/one.bin", "a", "b");
    // The new file is empty, yet the file counts as changed and gets a record like the others.
    Both("Data/shrink.txt", "x", "");
    Both("Data.pak", Bytes(5000, 2), Bytes(4000, 3));  // nothing in common
    Both("alpha.txt", "alpha 1", "ALPHA 2");
    // Only four bytes are appended, and the sizes 70000 and 70004 are quoted in the expected
    // progress lines.
    Both("Sounds/Music.OGG", Bytes(70000, 4), Bytes(70000, 4) + "tail");
    // An empty old file has CRC-32 0, for which no record can be made; this one is unchanged and
    // needs none, so make still succeeds.
    Both("Data/empty.dat", "", "");
    Both("readme.TXT", "unchanged", "unchanged");
    dir_.Write("old/old_only.cfg", "removed");
    dir_.Write("new/Data/Maps/Level2.MAP", "added");
    patcher_ = WriteStubPatcher(dir_, "deltaup-patcher");
    // The output gets a folder of its own, so a test can count the entries there to see that no
    // temporary file stays behind.
    output_ = dir_.PathOf("out/Demo-Update");
    std::filesystem::create_directories(dir_.PathOf("out"));
  }

  void Both(const std::string& relative, const std::string& old_bytes,
            const std::string& new_bytes) {
    dir_.Write("old/" + relative, old_bytes);
    dir_.Write("new/" + relative, new_bytes);
  }

  // Runs make with the complete set of arguments it needs, then the extra flags. An empty jobs
  // leaves --jobs out, so the tool's default applies. A second call in one test needs -f among the
  // flags, because the output of the first is still there.
  ToolRun Make(const std::string& jobs = "", const std::vector<std::string>& flags = {}) {
    std::vector<std::string> args = {"make", "--old", dir_.PathOf("old"), "--new",
                                     dir_.PathOf("new"), "--title", "Demo Game", "--base-file",
                                     "Game.exe", "--patcher", patcher_, "-o", output_};
    if (!jobs.empty()) args.insert(args.end(), {"--jobs", jobs});
    args.insert(args.end(), flags.begin(), flags.end());
    return RunDeltaup(args);
  }

  // Copies the old tree and applies every record as the patcher would.
  void ApplyAllRecords(const std::string& folder) {
    // The folder must be new for each call: with these options the copy fails on a file that
    // already exists.
    std::filesystem::copy(dir_.PathOf("old"), folder, std::filesystem::copy_options::recursive);
    LinuxEnv env;
    const uint8_t* image = nullptr;
    uint64_t size = 0;
    // A failed ASSERT leaves only this function; the calling test goes on and compares a tree that
    // was not updated.
    ASSERT_TRUE(env.MapFileReadOnly(output_, &image, &size).ok());
    ResourceStore store = ResourceStore::Parse({image, static_cast<size_t>(size)});
    ASSERT_TRUE(store.ok()) << store.error();
    PatchApplier applier(env, nullptr);
    for (std::string_view name : store.Names(kPatchType)) {
      // The name comes from the store's own list, so the result of Find is used without a check.
      ByteSpan record = *store.Find(kPatchType, name);
      // EXPECT lets the loop go on after a failure, so each record that does not apply is named in
      // one run.
      EXPECT_EQ(applier.Apply(folder, PatchRecord(record.data, record.size)),
                PatchResult::Updated)
          << name;
    }
  }

  TempFolder dir_;
  std::string patcher_;
  std::string output_;
};

// Splits at newlines and drops them. A newline at the very end adds no empty line, while empty
// lines in between are kept, so indexes match the printed lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Splits at tabs. An empty field between two tabs is kept, but one after the last tab is not:
// "a\t\tb" gives three fields, "a\t" gives one.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

std::string Backslashed(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

TEST_F(MakeCommandTest, MakesAPatcherWhoseInspectionListsExactlyTheChangedFiles) {
  ToolRun make = Make();
  ASSERT_EQ(make.status, 0) << make.out << make.err;
  EXPECT_NE(make.out.find("1 file only in the new tree, not carried (a patcher only updates "
                          "files that exist):\n  Data\\Maps\\Level2.MAP\n"),
            std::string::npos)
      << make.out;
  EXPECT_NE(make.out.find("1 file only in the old tree, left in place by the patcher:\n"
                          "  old_only.cfg\n"),
            std::string::npos);
  // The two unchanged files are Data/empty.dat and readme.TXT; the seven changed ones are those of
  // kExpected.
  EXPECT_NE(make.out.find("\n2 files unchanged\n7 files changed"), std::string::npos) << make.out;
  // The number is the place in resource-name order, so this file is seventh although SetUp writes
  // it before others.
  EXPECT_NE(make.out.find("[7/7] Sounds\\Music.OGG (SOUNDS_MUSIC_OGG_0000): 70000 -> 70004 bytes"),
            std::string::npos);
  uint64_t size = std::filesystem::file_size(output_);
  EXPECT_NE(make.out.find("wrote " + output_ + ": 7 records, "), std::string::npos);
  EXPECT_NE(make.out.find(" bytes of deltas, " + std::to_string(size) + " bytes\n"),
            std::string::npos);

  // The output is an executable that still runs, and nothing else is left.
  EXPECT_EQ(dir_.Mode("out/Demo-Update"), 0755);
  EXPECT_EQ(system(output_.c_str()), 0);
  // The default-made iterator is the end of the listing, so the distance is the number of entries:
  // the output alone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.PathOf("out")), {}), 1);

  ToolRun inspect = RunDeltaup({"inspect", output_});
  ASSERT_EQ(inspect.status, 0) << inspect.out << inspect.err;
  std::vector<std::string> lines = Lines(inspect.out);
  // Five lines come before the records, so seven records make twelve lines. ASSERT is needed here,
  // as the loop below indexes lines without a check.
  ASSERT_EQ(lines.size(), 5 + std::size(kExpected)) << inspect.out;
  EXPECT_EQ(lines[0], "title: Demo Game");
  EXPECT_EQ(lines[1], "base file: Game.exe");
  EXPECT_EQ(lines[3], "records: 7");
  uint64_t delta_total = 0;
  for (size_t i = 0; i < std::size(kExpected); ++i) {
    const ExpectedRecord& expected = kExpected[i];
    std::vector<std::string> fields = Fields(lines[5 + i]);
    // The fields checked below are name, path, old size, new size, CRC-32 of the old file and
    // delta length; the last of the seven is only counted.
    ASSERT_EQ(fields.size(), 7u) << lines[5 + i];
    std::string old_bytes = dir_.Read("old/" + expected.path);
    EXPECT_EQ(fields[0], expected.name);
    EXPECT_EQ(fields[1], Backslashed(expected.path));
    EXPECT_EQ(fields[2], std::to_string(old_bytes.size())) << expected.path;
    EXPECT_EQ(fields[3], std::to_string(dir_.Read("new/" + expected.path).size()));
    EXPECT_EQ(fields[4], CrcHexOf(old_bytes));
    // The delta lengths are added up so that the total told by make can be checked against what
    // inspect finds in the file.
    delta_total += std::stoull(fields[5]);
  }
  EXPECT_NE(make.out.find(": 7 records, " + std::to_string(delta_total) + " bytes of deltas"),
            std::string::npos);

  std::string patched = dir_.PathOf("patched");
  ApplyAllRecords(patched);
  std::map<std::string, std::string> expected = FilesBelow(dir_.PathOf("new"));
  // The updated tree is the new tree without the file that is not carried, and with the file that
  // only the old tree has, which the patcher leaves alone.
  expected.erase("Data/Maps/Level2.MAP");
  expected["old_only.cfg"] = "removed";
  // Comparing inside EXPECT_TRUE keeps a failure from printing the contents of every file, among
  // them a map of 3 MiB.
  EXPECT_TRUE(FilesBelow(patched) == expected);
}

// Our generator is the default; the library's stays available, and the
// patchers of both update the old tree to the new one.
TEST_F(MakeCommandTest, EitherGeneratorsPatcherUpdatesTheTree) {
  std::map<std::string, std::string> expected = FilesBelow(dir_.PathOf("new"));
  expected.erase("Data/Maps/Level2.MAP");
  expected["old_only.cfg"] = "removed";
  std::map<std::string, std::string> patchers;
  // The empty string stands for a run without --generator, which must give the same as "own".
  for (const char* generator : {"", "own", "library"}) {
    SCOPED_TRACE(generator);
    // Each round after the first finds the output of the one before, hence -f.
    ToolRun make = *generator ? Make("", {"-f", "--generator", generator}) : Make("", {"-f"});
    ASSERT_EQ(make.status, 0) << make.err;
    patchers[generator] = dir_.Read("out/Demo-Update");
    // Gives "patched-", "patched-own" and "patched-library", so each round copies the old tree
    // into a fresh folder.
    std::string patched = dir_.PathOf(std::string("patched-") + generator);
    ApplyAllRecords(patched);
    EXPECT_TRUE(FilesBelow(patched) == expected);
  }
  // The two patchers must be equal byte for byte, which also needs making to be repeatable. The
  // inequality below shows that the flag really selects another generator.
  EXPECT_TRUE(patchers[""] == patchers["own"]);
  EXPECT_FALSE(patchers["own"] == patchers["library"]);
}

// Verifies three folders in turn: the old tree, a copy with one altered file, and the same copy
// with the base file removed as well. The damage adds up, so the last run expects two failures.
TEST_F(MakeCommandTest, VerifyPassesOnTheOldTreeAndNamesADamagedFile) {
  ASSERT_EQ(Make().status, 0);
  ToolRun verify = RunDeltaup({"inspect", output_, "--verify", dir_.PathOf("old")});
  EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
  EXPECT_NE(verify.out.find("consistent: all 7 records match " + dir_.PathOf("old") + "\n"),
            std::string::npos)
      << verify.out;
  EXPECT_EQ(verify.err, "");

  std::filesystem::copy(dir_.PathOf("old"), dir_.PathOf("damaged"),
                        std::filesystem::copy_options::recursive);
  std::string map = dir_.Read("damaged/Data/Maps/Level1.MAP");
  // One flipped bit leaves the size as it was, so only the checksum can tell the file from the
  // right one.
  map[12345] ^= 1;
  dir_.Write("damaged/Data/Maps/Level1.MAP", map);
  verify = RunDeltaup({"inspect", output_, "--verify", dir_.PathOf("damaged")});
  EXPECT_EQ(verify.status, 1);
  EXPECT_NE(verify.out.find("FAILED\tDATA_MAPS_LEVEL1_MAP_0000\tData\\Maps\\Level1.MAP\t"
                            "installed file has CRC-32 " + CrcHexOf(map)),
            std::string::npos)
      << verify.out;
  EXPECT_NE(verify.out.find("inconsistent: 1 of 7 records: Data\\Maps\\Level1.MAP\n"),
            std::string::npos);
  // A failing record does not end the check; the others are still looked at and reported.
  EXPECT_NE(verify.out.find("ok\tGAME_EXE_0000\tGame.exe\n"), std::string::npos);

  // The missing base file is told twice, once as the base file and once as the record it also has.
  // The summary counts it once, giving 2 of 7, and names the files in record order.
  std::filesystem::remove(dir_.PathOf("damaged/Game.exe"));
  verify = RunDeltaup({"inspect", output_, "--verify", dir_.PathOf("damaged")});
  EXPECT_EQ(verify.status, 1);
  EXPECT_NE(verify.out.find("base file Game.exe is missing from " + dir_.PathOf("damaged")),
            std::string::npos)
      << verify.out;
  EXPECT_NE(verify.out.find("FAILED\tGAME_EXE_0000\tGame.exe\tmissing from the folder\n"),
            std::string::npos);
  EXPECT_NE(verify.out.find("inconsistent: 2 of 7 records: Data\\Maps\\Level1.MAP, Game.exe; "
                            "the base file is missing\n"),
            std::string::npos);
}

// A file whose every byte but one is the same, at the same size, is still a
// changed file: the comparison reads both files to their ends.
TEST_F(MakeCommandTest, CarriesSameSizeFilesThatDifferOnlyFarPastTheStart) {
  // The changed byte is the last of a file a little over 3 MiB, the last of a file of exactly 1
  // MiB, and the first one after 64 KiB (offset 65536).
  struct {
    const char* path;
    size_t size;
    size_t changed_at;
  } const cases[] = {
      {"Late/last_byte.bin", (3 << 20) + 7, (3 << 20) + 6},
      {"Late/last_of_a_round_size.bin", 1 << 20, (1 << 20) - 1},
      {"Late/just_past_64KiB.bin", 200000, 65536},
  };
  for (const auto& c : cases) {
    std::string old_bytes = Bytes(c.size, static_cast<uint32_t>(c.size));
    std::string new_bytes = old_bytes;
    // XOR with a value other than zero changes the byte whatever it was.
    new_bytes[c.changed_at] ^= 0x5a;
    Both(c.path, old_bytes, new_bytes);
  }
  ToolRun make = Make();
  ASSERT_EQ(make.status, 0) << make.out << make.err;
  ToolRun inspect = RunDeltaup({"inspect", output_});
  ASSERT_EQ(inspect.status, 0) << inspect.err;
  std::set<std::string> carried;
  for (const std::string& line : Lines(inspect.out)) {
    std::vector<std::string> fields = Fields(line);
    // Seven fields mark a record line; the heading lines have fewer and are passed over.
    if (fields.size() == 7) carried.insert(fields[1]);
  }
  for (const auto& c : cases) {
    EXPECT_EQ(carried.count(Backslashed(c.path)), 1u) << c.path << " left out:\n" << inspect.out;
  }

  std::string patched = dir_.PathOf("patched");
  ApplyAllRecords(patched);
  std::map<std::string, std::string> files = FilesBelow(patched);
  for (const auto& c : cases) {
    // A file missing from the map reads as an empty string, which cannot equal the new file, so
    // the check fails for it too.
    EXPECT_TRUE(files[c.path] == dir_.Read(std::string("new/") + c.path)) << c.path;
  }
}

// Small deltas finish while the large one is still being made: the records
// and what is told of them still come in the same order.
TEST_F(MakeCommandTest, TheOutputIsTheSameWhateverTheNumberOfJobs) {
  std::string first;
  std::string first_out;
  for (const char* jobs : {"1", "3", "16"}) {
    // The output of the previous round is still in place, hence --force.
    ToolRun make = Make(jobs, {"--force"});
    ASSERT_EQ(make.status, 0) << make.err;
    std::ifstream in(output_, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The first round, with one job, sets the bytes and the text that the later rounds must
    // repeat.
    if (first.empty()) first = bytes;
    if (first_out.empty()) first_out = make.out;
    EXPECT_TRUE(bytes == first) << "--jobs " << jobs;
    EXPECT_EQ(make.out, first_out) << "--jobs " << jobs;
    EXPECT_NE(make.out.find("[7/7] Sounds\\Music.OGG"), std::string::npos) << make.out;
  }
}

// Of several failing records the first in record order is told, however
// the deltas' processes happen to end; the last record, the largest, is
// made first and fails first.
TEST_F(MakeCommandTest, TheFirstFailureInRecordOrderIsToldWhateverTheNumberOfJobs) {
  dir_.Write("old/Data/zero", "");  // CRC-32 0
  dir_.Write("new/Data/zero", "now something");
  dir_.Write("old/zero", "");
  // With the two files added here there are nine records: Data/zero is the sixth and zero the
  // ninth. Both have an empty old file and both must fail.
  dir_.Write("new/zero", Bytes(8 << 20, 5));
  for (const char* jobs : {"1", "3", "16"}) {
    // No --force is needed between rounds, since a failing make leaves no output to be
    // overwritten.
    ToolRun make = Make(jobs);
    EXPECT_EQ(make.status, 1) << "--jobs " << jobs;
    EXPECT_EQ(make.err, "deltaup make: " + dir_.PathOf("old/Data/zero") +
                            ": its CRC-32 is 0, which the patch format cannot tell from an "
                            "unreadable file, so no record can be made for it\n"
                            "deltaup make: nothing written\n")
        << "--jobs " << jobs;
    // The five records before the failing one are still told; nothing from the sixth on is, even
    // if its delta was finished earlier.
    EXPECT_NE(make.out.find("[5/9] Data\\shrink.txt"), std::string::npos) << make.out;
    EXPECT_EQ(make.out.find("[6/9]"), std::string::npos) << make.out;
  }
}

TEST_F(MakeCommandTest, RefusalsWriteNothingAndKeepAnEarlierOutput) {
  dir_.Write("out/Demo-Update", "earlier");
  dir_.Write("old/Data/zero", "");  // CRC-32 0: the format cannot carry it
  dir_.Write("new/Data/zero", "now something");
  // With -f the existing output is no reason to refuse, so the error comes from the record, and
  // the earlier file must survive even then.
  ToolRun make = Make("", {"-f"});
  EXPECT_EQ(make.status, 1);
  EXPECT_NE(make.err.find("/Data/zero: its CRC-32 is 0, which the patch format cannot tell "
                          "from an unreadable file"),
            std::string::npos)
      << make.err;
  EXPECT_EQ(dir_.Read("out/Demo-Update"), "earlier");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.PathOf("out")), {}), 1);
}

// What each of --verbose, --quiet and --dry-run promises, and a refused
// overwrite that keeps the earlier output, dry run or not.
TEST_F(MakeCommandTest, OutputModesAndOverwriting) {
  // Stops before the newline so that it matches both kinds of line: a real run goes on with the
  // delta's length, while a dry run makes no delta and ends here.
  const std::string record_line =
      "[7/7] Sounds\\Music.OGG (SOUNDS_MUSIC_OGG_0000): 70000 -> 70004 bytes";
  struct Case {
    std::vector<std::string> flags;
    std::vector<std::string> printed;  // each found on standard output; none: it is empty
    bool written;
  } cases[] = {
      {{"-v"}, {"2 files unchanged:\n  Data\\empty.dat\n  readme.TXT\n", record_line}, true},
      {{"--quiet"}, {}, true},
      {{"--dry-run"},
       {"2 files unchanged\n", record_line + "\n",
        "dry run: 7 records would be carried; nothing written to " + output_ + "\n"},
       false},
      {{"-n", "-q"}, {}, false},
  };
  for (const Case& c : cases) {
    // Clears the output of the previous case, which would be refused without -f and would hide
    // whether this case wrote one. Removing a missing file is no error.
    std::filesystem::remove(output_);
    ToolRun make = Make("", c.flags);
    const std::string label = c.flags[0];
    EXPECT_EQ(make.status, 0) << label << make.err;
    EXPECT_EQ(make.err, "") << label;
    for (const std::string& text : c.printed)
      EXPECT_NE(make.out.find(text), std::string::npos) << label << "\n" << make.out;
    if (c.printed.empty()) {
      EXPECT_EQ(make.out, "") << label;
    }
    EXPECT_EQ(std::filesystem::exists(output_), c.written) << label;
  }

  dir_.Write("out/Demo-Update", "earlier");
  // The second run is a dry one: it reports the refusal that a real run would meet, with the same
  // text and status.
  for (const std::vector<std::string>& flags : {std::vector<std::string>{}, {"-n"}}) {
    ToolRun make = Make("", flags);
    EXPECT_EQ(make.status, 1);
    EXPECT_EQ(make.err, "deltaup make: " + output_ +
                            " exists; give -f (--force) to replace it\n"
                            "deltaup make: nothing written\n");
    EXPECT_EQ(dir_.Read("out/Demo-Update"), "earlier");
  }
}

// Status 2 means the command line itself is wrong; status 1 means a well-formed command that
// failed, such as the missing file at the end.
TEST_F(MakeCommandTest, UsageErrorsExitWithTwo) {
  EXPECT_EQ(RunDeltaup({"make", "--old", "x"}).status, 2);
  EXPECT_EQ(RunDeltaup({"make", "--bogus"}).status, 2);
  // Make supplies all the other arguments, so the generator's name is the only fault.
  EXPECT_EQ(Make("", {"--generator", "bogus"}).status, 2);
  EXPECT_EQ(RunDeltaup({"inspect"}).status, 2);
  EXPECT_EQ(RunDeltaup({"inspect", "a", "b"}).status, 2);
  ToolRun missing = RunDeltaup({"inspect", dir_.PathOf("nothing")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("No such file"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace deltaup
