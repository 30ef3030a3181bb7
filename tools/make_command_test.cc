// deltaup make and deltaup inspect, run as a publisher runs them, over a
// generated pair of product trees; the records are then applied by the
// patch step itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "engine/patch_applier.h"
#include "engine/release_entries.h"
#include "platform/env_linux.h"
#include "shell/resource_store.h"
#include "tools/tools_testutil.h"

namespace deltaup {
namespace {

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

class MakeCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string map = Bytes(3 << 20, 1);
    Both("Game.exe", "game version 1", "game version 2, longer");
    Both("Data/Maps/Level1.MAP", map, map.substr(0, 1000000) + "inserted" + map.substr(1000500));
    Both("Data/one.bin", "a", "b");
    Both("Data/shrink.txt", "x", "");
    Both("Data.pak", Bytes(5000, 2), Bytes(4000, 3));  // nothing in common
    Both("alpha.txt", "alpha 1", "ALPHA 2");
    Both("Sounds/Music.OGG", Bytes(70000, 4), Bytes(70000, 4) + "tail");
    Both("Data/empty.dat", "", "");
    Both("readme.TXT", "unchanged", "unchanged");
    dir_.Write("old/old_only.cfg", "removed");
    dir_.Write("new/Data/Maps/Level2.MAP", "added");
    patcher_ = WriteStubPatcher(dir_, "deltaup-patcher");
    output_ = dir_.PathOf("out/Demo-Update");
    std::filesystem::create_directories(dir_.PathOf("out"));
  }

  void Both(const std::string& relative, const std::string& old_bytes,
            const std::string& new_bytes) {
    dir_.Write("old/" + relative, old_bytes);
    dir_.Write("new/" + relative, new_bytes);
  }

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
    std::filesystem::copy(dir_.PathOf("old"), folder, std::filesystem::copy_options::recursive);
    LinuxEnv env;
    const uint8_t* image = nullptr;
    uint64_t size = 0;
    ASSERT_TRUE(env.MapFileReadOnly(output_, &image, &size).ok());
    ResourceStore store = ResourceStore::Parse({image, static_cast<size_t>(size)});
    ASSERT_TRUE(store.ok()) << store.error();
    PatchApplier applier(env, nullptr);
    for (std::string_view name : store.Names(kPatchType)) {
      ByteSpan record = *store.Find(kPatchType, name);
      EXPECT_EQ(applier.Apply(folder, PatchRecord(record.data, record.size)),
                PatchResult::Updated)
          << name;
    }
  }

  // Every resource of the output by "TYPE/NAME".
  std::map<std::string, std::string> Resources() {
    LinuxEnv env;
    const uint8_t* image = nullptr;
    uint64_t size = 0;
    std::map<std::string, std::string> resources;
    EXPECT_TRUE(env.MapFileReadOnly(output_, &image, &size).ok());
    ResourceStore store = ResourceStore::Parse({image, static_cast<size_t>(size)});
    EXPECT_TRUE(store.ok()) << store.error();
    for (std::string_view type : store.Types())
      for (std::string_view name : store.Names(type)) {
        ByteSpan bytes = *store.Find(type, name);
        resources[std::string(type) + "/" + std::string(name)] =
            std::string(reinterpret_cast<const char*>(bytes.data), bytes.size);
      }
    return resources;
  }

  // What a new-file entry's delta builds from an empty file, by deltaup apply.
  std::string BuiltByNewFileEntry(const std::string& bytes) {
    NewFileEntry entry;
    std::string problem;
    EXPECT_TRUE(DecodeNewFileEntry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                   &entry, &problem))
        << problem;
    dir_.Write("apply/delta", std::string(reinterpret_cast<const char*>(entry.delta),
                                          entry.delta_length));
    dir_.Write("apply/empty", "");
    ToolRun apply = RunDeltaup({"apply", "-f", dir_.PathOf("apply/delta"),
                                dir_.PathOf("apply/empty"), dir_.PathOf("apply/built")});
    EXPECT_EQ(apply.status, 0) << apply.err;
    return dir_.Read("apply/built");
  }

  TempFolder dir_;
  std::string patcher_;
  std::string output_;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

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

TEST_F(MakeCommandTest, MakesAPatcherWhoseInspectionListsExactlyTheChangedAddedAndRemovedFiles) {
  ToolRun make = Make();
  ASSERT_EQ(make.status, 0) << make.out << make.err;
  EXPECT_NE(make.out.find("1 file only in the new tree, carried as new files:\n"
                          "  Data\\Maps\\Level2.MAP\n"),
            std::string::npos)
      << make.out;
  EXPECT_NE(make.out.find("1 file only in the old tree, removed by the patcher:\n"
                          "  old_only.cfg\n"),
            std::string::npos);
  EXPECT_NE(make.out.find("\n2 files unchanged\n7 files changed"), std::string::npos) << make.out;
  EXPECT_NE(make.out.find("[7/8] Sounds\\Music.OGG (SOUNDS_MUSIC_OGG_0000): 70000 -> 70004 bytes"),
            std::string::npos);
  EXPECT_NE(make.out.find("[8/8] Data\\Maps\\Level2.MAP (DATA_MAPS_LEVEL2_MAP_0000): 0 -> 5 bytes"),
            std::string::npos);
  uint64_t size = std::filesystem::file_size(output_);
  EXPECT_NE(make.out.find("wrote " + output_ + ": 7 records, 1 new file, 1 removed file, "),
            std::string::npos);
  EXPECT_NE(make.out.find(" bytes of deltas, " + std::to_string(size) + " bytes\n"),
            std::string::npos);

  // The output is an executable that still runs, and nothing else is left.
  EXPECT_EQ(dir_.Mode("out/Demo-Update"), 0755);
  EXPECT_EQ(system(output_.c_str()), 0);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.PathOf("out")), {}), 1);

  ToolRun inspect = RunDeltaup({"inspect", output_});
  ASSERT_EQ(inspect.status, 0) << inspect.out << inspect.err;
  std::vector<std::string> lines = Lines(inspect.out);
  ASSERT_EQ(lines.size(), 5 + std::size(kExpected) + 7) << inspect.out;
  EXPECT_EQ(lines[0], "title: Demo Game");
  EXPECT_EQ(lines[1], "base file: Game.exe");
  EXPECT_EQ(lines[3], "records: 7");
  uint64_t delta_total = 0;
  for (size_t i = 0; i < std::size(kExpected); ++i) {
    const ExpectedRecord& expected = kExpected[i];
    std::vector<std::string> fields = Fields(lines[5 + i]);
    ASSERT_EQ(fields.size(), 7u) << lines[5 + i];
    std::string old_bytes = dir_.Read("old/" + expected.path);
    EXPECT_EQ(fields[0], expected.name);
    EXPECT_EQ(fields[1], Backslashed(expected.path));
    EXPECT_EQ(fields[2], std::to_string(old_bytes.size())) << expected.path;
    EXPECT_EQ(fields[3], std::to_string(dir_.Read("new/" + expected.path).size()));
    EXPECT_EQ(fields[4], CrcHexOf(old_bytes));
    delta_total += std::stoull(fields[5]);
  }
  const std::vector<std::string> entry_lines(lines.begin() + 5 + std::size(kExpected), lines.end());
  const std::vector<std::string> new_file = Fields(entry_lines[3]);
  ASSERT_EQ(new_file.size(), 5u) << entry_lines[3];
  EXPECT_EQ(entry_lines, (std::vector<std::string>{
                             "update mode: ALL_OR_NOTHING", "new files: 1",
                             "resource\tpath\tsize\tmode\tdeltaLength",
                             "DATA_MAPS_LEVEL2_MAP_0000\tData\\Maps\\Level2.MAP\t5\t0644\t" +
                                 new_file[4],
                             "removed files: 1", "resource\tpath\tsize\tcrc",
                             "OLD_ONLY_CFG_0000\told_only.cfg\t7\t" +
                                 CrcHexOf(dir_.Read("old/old_only.cfg"))}))
      << inspect.out;
  delta_total += std::stoull(new_file[4]);
  EXPECT_NE(make.out.find(": 7 records, 1 new file, 1 removed file, " +
                          std::to_string(delta_total) + " bytes of deltas"),
            std::string::npos);

  std::string patched = dir_.PathOf("patched");
  ApplyAllRecords(patched);
  std::map<std::string, std::string> expected = FilesBelow(dir_.PathOf("new"));
  expected.erase("Data/Maps/Level2.MAP");
  expected["old_only.cfg"] = "removed";
  EXPECT_TRUE(FilesBelow(patched) == expected);
  EXPECT_EQ(BuiltByNewFileEntry(Resources()["PATCH_NEWFILE/DATA_MAPS_LEVEL2_MAP_0000"]), "added");
}

// Our generator is the default; the library's stays available, and the
// patchers of both update the old tree to the new one.
TEST_F(MakeCommandTest, EitherGeneratorsPatcherUpdatesTheTree) {
  std::map<std::string, std::string> expected = FilesBelow(dir_.PathOf("new"));
  expected.erase("Data/Maps/Level2.MAP");
  expected["old_only.cfg"] = "removed";
  std::map<std::string, std::string> patchers;
  for (const char* generator : {"", "own", "library"}) {
    SCOPED_TRACE(generator);
    ToolRun make = *generator ? Make("", {"-f", "--generator", generator}) : Make("", {"-f"});
    ASSERT_EQ(make.status, 0) << make.err;
    patchers[generator] = dir_.Read("out/Demo-Update");
    std::string patched = dir_.PathOf(std::string("patched-") + generator);
    ApplyAllRecords(patched);
    EXPECT_TRUE(FilesBelow(patched) == expected);
  }
  EXPECT_TRUE(patchers[""] == patchers["own"]);
  EXPECT_FALSE(patchers["own"] == patchers["library"]);
}

TEST_F(MakeCommandTest, VerifyPassesOnTheOldTreeAndNamesADamagedFile) {
  ASSERT_EQ(Make().status, 0);
  ToolRun verify = RunDeltaup({"inspect", output_, "--verify", dir_.PathOf("old")});
  EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
  EXPECT_NE(verify.out.find("consistent: all 7 records and 2 other entries match " +
                            dir_.PathOf("old") + "\n"),
            std::string::npos)
      << verify.out;
  EXPECT_EQ(verify.err, "");

  std::filesystem::copy(dir_.PathOf("old"), dir_.PathOf("damaged"),
                        std::filesystem::copy_options::recursive);
  std::string map = dir_.Read("damaged/Data/Maps/Level1.MAP");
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
  EXPECT_NE(verify.out.find("ok\tGAME_EXE_0000\tGame.exe\n"), std::string::npos);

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
    if (fields.size() == 7) carried.insert(fields[1]);
  }
  for (const auto& c : cases) {
    EXPECT_EQ(carried.count(Backslashed(c.path)), 1u) << c.path << " left out:\n" << inspect.out;
  }

  std::string patched = dir_.PathOf("patched");
  ApplyAllRecords(patched);
  std::map<std::string, std::string> files = FilesBelow(patched);
  for (const auto& c : cases) {
    EXPECT_TRUE(files[c.path] == dir_.Read(std::string("new/") + c.path)) << c.path;
  }
}

// Small deltas finish while the large one is still being made: the records,
// the new files and what is told of them still come in the same order.
TEST_F(MakeCommandTest, TheOutputIsTheSameWhateverTheNumberOfJobs) {
  dir_.Write("new/Data/Large.new", Bytes(6 << 20, 6));
  std::string first;
  std::string first_out;
  for (const char* jobs : {"1", "3", "16"}) {
    ToolRun make = Make(jobs, {"--force"});
    ASSERT_EQ(make.status, 0) << make.err;
    std::ifstream in(output_, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (first.empty()) first = bytes;
    if (first_out.empty()) first_out = make.out;
    EXPECT_TRUE(bytes == first) << "--jobs " << jobs;
    EXPECT_EQ(make.out, first_out) << "--jobs " << jobs;
    EXPECT_NE(make.out.find("[7/9] Sounds\\Music.OGG"), std::string::npos) << make.out;
  }
}

// Of several failing records the first in record order is told, however
// the deltas' processes happen to end; the last record, the largest, is
// made first and fails first.
TEST_F(MakeCommandTest, TheFirstFailureInRecordOrderIsToldWhateverTheNumberOfJobs) {
  dir_.Write("old/Data/zero", "");  // CRC-32 0
  dir_.Write("new/Data/zero", "now something");
  dir_.Write("old/zero", "");
  dir_.Write("new/zero", Bytes(8 << 20, 5));
  for (const char* jobs : {"1", "3", "16"}) {
    ToolRun make = Make(jobs);
    EXPECT_EQ(make.status, 1) << "--jobs " << jobs;
    EXPECT_EQ(make.err, "deltaup make: " + dir_.PathOf("old/Data/zero") +
                            ": its CRC-32 is 0, which the patch format cannot tell from an "
                            "unreadable file, so no record can be made for it\n"
                            "deltaup make: nothing written\n")
        << "--jobs " << jobs;
    EXPECT_NE(make.out.find("[5/10] Data\\shrink.txt"), std::string::npos) << make.out;
    EXPECT_EQ(make.out.find("[6/10]"), std::string::npos) << make.out;
  }
}

TEST_F(MakeCommandTest, RefusalsWriteNothingAndKeepAnEarlierOutput) {
  dir_.Write("out/Demo-Update", "earlier");
  dir_.Write("old/Data/zero", "");  // CRC-32 0: the format cannot carry it
  dir_.Write("new/Data/zero", "now something");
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
  const std::string record_line =
      "[7/8] Sounds\\Music.OGG (SOUNDS_MUSIC_OGG_0000): 70000 -> 70004 bytes";
  struct Case {
    std::vector<std::string> flags;
    std::vector<std::string> printed;  // each found on standard output; none: it is empty
    bool written;
  } cases[] = {
      {{"-v"}, {"2 files unchanged:\n  Data\\empty.dat\n  readme.TXT\n", record_line}, true},
      {{"--quiet"}, {}, true},
      {{"--dry-run"},
       {"2 files unchanged\n", record_line + "\n",
        "[8/8] Data\\Maps\\Level2.MAP (DATA_MAPS_LEVEL2_MAP_0000): new, 5 bytes\n",
        "dry run: 7 records, 1 new file, 1 removed file would be carried; nothing written to " +
            output_ + "\n"},
       false},
      {{"-n", "-q"}, {}, false},
  };
  for (const Case& c : cases) {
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
  for (const std::vector<std::string>& flags : {std::vector<std::string>{}, {"-n"}}) {
    ToolRun make = Make("", flags);
    EXPECT_EQ(make.status, 1);
    EXPECT_EQ(make.err, "deltaup make: " + output_ +
                            " exists; give -f (--force) to replace it\n"
                            "deltaup make: nothing written\n");
    EXPECT_EQ(dir_.Read("out/Demo-Update"), "earlier");
  }
}

TEST_F(MakeCommandTest, UsageErrorsExitWithTwo) {
  EXPECT_EQ(RunDeltaup({"make", "--old", "x"}).status, 2);
  EXPECT_EQ(RunDeltaup({"make", "--bogus"}).status, 2);
  EXPECT_EQ(Make("", {"--generator", "bogus"}).status, 2);
  EXPECT_EQ(RunDeltaup({"inspect"}).status, 2);
  EXPECT_EQ(RunDeltaup({"inspect", "a", "b"}).status, 2);
  ToolRun missing = RunDeltaup({"inspect", dir_.PathOf("nothing")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("No such file"), std::string::npos) << missing.err;
}

// A release whose differences go beyond changed files: links, permissions
// and empty folders besides the fixture's added and removed files.
class CompleteReleaseTest : public MakeCommandTest {
 protected:
  void SetUp() override {
    MakeCommandTest::SetUp();
    Link("old/Data/same", "one.bin");
    Link("new/Data/same", "one.bin");
    Link("old/Data/changed", "one.bin");
    Link("new/Data/changed", "../Game.exe");
    Link("new/Data/made", "Maps");
    Link("old/removed", "alpha.txt");
    Both("run.sh", "#!/bin/sh\n", "#!/bin/sh\n");
    dir_.SetMode("new/run.sh", 0755);
    std::filesystem::create_directories(dir_.PathOf("new/Saves"));
    std::filesystem::create_directories(dir_.PathOf("old/Cache/Old"));
  }

  void Link(const std::string& relative, const std::string& target) {
    std::filesystem::create_directories(std::filesystem::path(dir_.PathOf(relative)).parent_path());
    ASSERT_EQ(symlink(target.c_str(), dir_.PathOf(relative).c_str()), 0) << relative;
  }
};

TEST_F(CompleteReleaseTest, CarriesEveryKindAndListsEachWithItsCount) {
  ToolRun make = Make();
  ASSERT_EQ(make.status, 0) << make.out << make.err;
  for (const char* text : {
           "3 symbolic links made, changed or removed:\n"
           "  Data\\changed -> ../Game.exe (was -> one.bin)\n"
           "  Data\\made -> Maps (new)\n"
           "  removed (removed; was -> alpha.txt)\n",
           "1 file with new permissions only:\n  run.sh 0644 -> 0755\n",
           "1 empty folder made:\n  Saves\n2 folders removed:\n  Cache\n  Cache\\Old\n",
           ": 7 records, 1 new file, 1 removed file, 3 links, 1 mode change, 3 folders, "}) {
    EXPECT_NE(make.out.find(text), std::string::npos) << text << "\n" << make.out;
  }

  std::map<std::string, std::string> resources = Resources();
  const std::pair<const char*, std::vector<uint8_t>> expected[] = {
      {"PATCH_LINK/DATA_CHANGED_0000", EncodeLinkEntry({"Data\\changed", "one.bin", "../Game.exe"})},
      {"PATCH_LINK/DATA_MADE_0000", EncodeLinkEntry({"Data\\made", "", "Maps"})},
      {"PATCH_LINK/REMOVED_0000", EncodeLinkEntry({"removed", "alpha.txt", ""})},
      {"PATCH_MODE/RUN_SH_0000",
       EncodeModeEntry({"run.sh", 10, static_cast<uint32_t>(std::stoul(CrcHexOf("#!/bin/sh\n"),
                                                                         nullptr, 16)),
                        0644, 0755})},
      {"PATCH_FOLDER/SAVES_0000", EncodeFolderEntry({"Saves", FolderEntry::kCreate})},
      {"PATCH_FOLDER/CACHE_OLD_0000", EncodeFolderEntry({"Cache\\Old", FolderEntry::kRemove})},
      {"PATCH_FOLDER/CACHE_0000", EncodeFolderEntry({"Cache", FolderEntry::kRemove})},
      {"PATCH_UPDATEMODE/MODE", EncodeUpdateMode(UpdateMode::kAllOrNothing)},
  };
  for (const auto& [key, bytes] : expected)
    EXPECT_TRUE(resources[key] == std::string(bytes.begin(), bytes.end())) << key;
  EXPECT_EQ(resources.count("PATCH_LINK/DATA_SAME_0000"), 0u);

  ToolRun inspect = RunDeltaup({"inspect", output_});
  EXPECT_EQ(inspect.status, 0) << inspect.out;
  for (const char* text : {"links: 3\nresource\tpath\toldTarget\tnewTarget\tmayLeaveTree\n"
                           "DATA_CHANGED_0000\tData\\changed\tone.bin\t../Game.exe\tno\n",
                           "mode changes: 1\n", "\nRUN_SH_0000\trun.sh\t10\t",
                           "\t0644\t0755\n", "folders: 3\nresource\tpath\taction\nCACHE_0000\tCache\tremove\n"
                           "CACHE_OLD_0000\tCache\\Old\tremove\nSAVES_0000\tSaves\tcreate\n"})
    EXPECT_NE(inspect.out.find(text), std::string::npos) << text << "\n" << inspect.out;
}

// Each entry checked against a copy of the old tree spoilt in one way.
TEST_F(CompleteReleaseTest, VerifyChecksEveryKindOfEntry) {
  ASSERT_EQ(Make().status, 0);
  ToolRun verify = RunDeltaup({"inspect", output_, "--verify", dir_.PathOf("old")});
  EXPECT_EQ(verify.status, 0) << verify.out;
  EXPECT_NE(verify.out.find("consistent: all 7 records and 9 other entries match"),
            std::string::npos)
      << verify.out;

  namespace fs = std::filesystem;
  const struct {
    std::function<void(const std::string&)> spoil;  // given the copy's root
    std::string line;
  } cases[] = {
      {[&](const std::string& root) { dir_.Write(root + "/old_only.cfg", "changed"); },
       "FAILED\tPATCH_REMOVE OLD_ONLY_CFG_0000\told_only.cfg\tinstalled file has CRC-32 " +
           CrcHexOf("changed") + ", the entry expects " + CrcHexOf("removed")},
      {[&](const std::string& root) { dir_.Write(root + "/Data/Maps/Level2.MAP", "x"); },
       "FAILED\tPATCH_NEWFILE DATA_MAPS_LEVEL2_MAP_0000\tData\\Maps\\Level2.MAP\t"
       "its place is taken"},
      {[&](const std::string& root) {
         fs::remove(dir_.PathOf(root + "/Data/changed"));
         Link(root + "/Data/changed", "elsewhere");
       },
       "FAILED\tPATCH_LINK DATA_CHANGED_0000\tData\\changed\tlinks to \"elsewhere\", the entry "
       "expects \"one.bin\""},
      {[&](const std::string& root) { fs::remove(dir_.PathOf(root + "/removed")); },
       "FAILED\tPATCH_LINK REMOVED_0000\tremoved\tmissing from the folder"},
      {[&](const std::string& root) { dir_.SetMode(root + "/run.sh", 0700); },
       "FAILED\tPATCH_MODE RUN_SH_0000\trun.sh\tinstalled file has mode 0700, the entry "
       "expects 0644"},
      {[&](const std::string& root) {
         fs::remove(dir_.PathOf(root + "/Cache/Old"));
         dir_.Write(root + "/Cache/Old", "a file");
       },
       "FAILED\tPATCH_FOLDER CACHE_OLD_0000\tCache\\Old\tis not a folder"},
      {[&](const std::string& root) { fs::create_directories(dir_.PathOf(root + "/saves")); },
       "FAILED\tPATCH_FOLDER SAVES_0000\tSaves\tits place is taken"},
  };
  int copy = 0;
  for (const auto& c : cases) {
    const std::string root = "spoilt" + std::to_string(++copy);
    fs::copy(dir_.PathOf("old"), dir_.PathOf(root),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    c.spoil(root);
    verify = RunDeltaup({"inspect", output_, "--verify", dir_.PathOf(root)});
    EXPECT_EQ(verify.status, 1) << c.line;
    EXPECT_NE(verify.out.find(c.line + "\n"), std::string::npos) << c.line << "\n" << verify.out;
    EXPECT_NE(verify.out.find("inconsistent: 0 of 7 records; 1 of 9 other entries: "),
              std::string::npos)
        << verify.out;
  }
}

// A target is taken from the link's own folder; only one that stays in the
// product is carried without the publisher's leave, and a link that is the
// same in both trees is not carried at all.
TEST_F(CompleteReleaseTest, LinksLeavingTheProductAreRefusedUnlessAllowed) {
  Link("old/same-outside", "/etc/hostname");
  Link("new/same-outside", "/etc/hostname");
  Link("new/absolute", "/etc/passwd");
  Link("new/Data/climbing", "../../x");
  Link("new/Data/inside", "../alpha.txt");
  Link("old/was-outside", "../x");
  Link("new/was-outside", "alpha.txt");
  Link("old/removed-outside", "/tmp");
  const char* refused[] = {"absolute", "Data/climbing", "removed-outside", "was-outside"};
  ToolRun make = Make();
  EXPECT_EQ(make.status, 1);
  for (const char* name : refused)
    EXPECT_NE(make.err.find(std::string("deltaup make: \"") + name + "\" is a symbolic link to \""),
              std::string::npos)
        << name << "\n" << make.err;
  EXPECT_NE(make.err.find("\"absolute\" is a symbolic link to \"/etc/passwd\", outside the "
                          "product; give --allow-outside-links to carry it\n"),
            std::string::npos);
  EXPECT_EQ(std::count(make.err.begin(), make.err.end(), '\n'), std::size(refused) + 1) << make.err;

  // Left in place, a removed link is no concern of the patcher's.
  make = Make("", {"--keep-removed"});
  EXPECT_EQ(make.err.find("removed-outside"), std::string::npos) << make.err;

  make = Make("", {"--allow-outside-links"});
  ASSERT_EQ(make.status, 0) << make.err;
  std::map<std::string, std::string> resources = Resources();
  for (const char* name : {"ABSOLUTE_0000", "DATA_CLIMBING_0000", "WAS-OUTSIDE_0000"}) {
    LinkEntry link;
    std::string problem;
    const std::string& bytes = resources["PATCH_LINK/" + std::string(name)];
    ASSERT_TRUE(DecodeLinkEntry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                &link, &problem))
        << name << problem;
    EXPECT_EQ(link.flags, LinkEntry::kMayLeaveTree) << name;
  }
  EXPECT_NE(resources.count("PATCH_LINK/DATA_INSIDE_0000"), 0u);
  EXPECT_EQ(resources.count("PATCH_LINK/SAME-OUTSIDE_0000"), 0u);
}

// --keep-removed and --per-file change the entries, never the records.
TEST_F(CompleteReleaseTest, OptionsLeaveTheRecordsAsTheyAre) {
  const auto kinds_of = [](const std::map<std::string, std::string>& resources,
                           const std::string& type) {
    std::map<std::string, std::string> of_type;
    for (const auto& [key, bytes] : resources)
      if (key.rfind(type + "/", 0) == 0) of_type[key] = bytes;
    return of_type;
  };
  ASSERT_EQ(Make().status, 0);
  const std::map<std::string, std::string> records = kinds_of(Resources(), "PATCH");
  ASSERT_EQ(records.size(), 7u);
  const struct {
    std::vector<std::string> flags;
    std::string mode;
    size_t removals;  // PATCH_REMOVE, PATCH_LINK with no new target, PATCH_FOLDER kRemove
  } cases[] = {
      {{}, "ALL_OR_NOTHING\r\n", 3},
      {{"--per-file"}, "PER_FILE\r\n", 3},
      {{"--keep-removed", "--per-file"}, "PER_FILE\r\n", 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> flags = c.flags;
    flags.push_back("-f");
    ASSERT_EQ(Make("", flags).status, 0);
    std::map<std::string, std::string> resources = Resources();
    const std::string label = c.mode;
    EXPECT_TRUE(kinds_of(resources, "PATCH") == records) << label;
    EXPECT_EQ(resources["PATCH_UPDATEMODE/MODE"], c.mode);
    const size_t removals = resources.count("PATCH_REMOVE/OLD_ONLY_CFG_0000") +
                            resources.count("PATCH_LINK/REMOVED_0000") +
                            resources.count("PATCH_FOLDER/CACHE_OLD_0000");
    EXPECT_EQ(removals, c.removals) << label;
    EXPECT_EQ(resources.count("PATCH_NEWFILE/DATA_MAPS_LEVEL2_MAP_0000"), 1u) << label;
  }
}

// Records are what they were before the other kinds existed: a tree of
// changed files only gives its records, the texts, the icon and the mode.
TEST_F(MakeCommandTest, ATreeOfChangedFilesOnlyGivesItsRecordsAndTheMode) {
  std::filesystem::remove(dir_.PathOf("old/old_only.cfg"));
  std::filesystem::remove(dir_.PathOf("new/Data/Maps/Level2.MAP"));
  ToolRun make = Make("", {"--per-file"});
  ASSERT_EQ(make.status, 0) << make.err;
  EXPECT_NE(make.out.find(": 7 records, "), std::string::npos);
  EXPECT_EQ(make.out.find("new file"), std::string::npos) << make.out;
  std::vector<std::string> types;
  for (const auto& [key, bytes] : Resources()) {
    std::string type = key.substr(0, key.find('/'));
    if (types.empty() || types.back() != type) types.push_back(type);
  }
  EXPECT_EQ(types, (std::vector<std::string>{"ICON", "PATCH", "PATCH_BASEFILE", "PATCH_TITLE",
                                             "PATCH_UPDATEMODE"}));
}

}  // namespace
}  // namespace deltaup
