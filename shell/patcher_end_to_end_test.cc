// Makes a patcher with `deltaup make` from two versions of a small product
// and runs it on copies of the old one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <unistd.h>

#include <memory>

#include "platform/system_env.h"
#include "platform/temp_folder.h"
#include "shell/resource_store.h"

namespace deltaup {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

std::string Pattern(size_t size, int seed) {
  std::string bytes(size, '\0');
  uint32_t state = static_cast<uint32_t>(seed) * 2654435761u + 1;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

class PatcherEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("DELTAUP_BIN_DIR");
    ASSERT_NE(bin, nullptr) << "run through ctest";
    const std::string level_old = Pattern(200000, 1);
    std::string level_new = level_old;
    level_new.replace(5000, 300, Pattern(300, 2));
    level_new += "an added tail";
    old_ = {{"Game.exe", "the game"},
            {"data/maps/level1.map", level_old},
            {"data/maps/level2.map", Pattern(3000, 3)},
            {"readme.txt", "Version 1\n"}};
    new_ = old_;
    new_["data/maps/level1.map"] = level_new;
    new_["readme.txt"] = "Version 2, with notes\n";
    bin_ = bin;
    MakePatcher(old_, new_, "patcher");
    for (const auto& [path, bytes] : old_) install_.Write(path, bytes);
  }

  // Makes work_/name from the two versions of a product, updating file by
  // file as the Parts do (the lines these tests read are theirs).
  void MakePatcher(const Files& old_files, const Files& new_files,
                   const std::string& name) {
    fs::remove_all(products_.PathOf("old"));
    fs::remove_all(products_.PathOf("new"));
    for (const auto& [path, bytes] : old_files) products_.Write("old/" + path, bytes);
    for (const auto& [path, bytes] : new_files) products_.Write("new/" + path, bytes);
    const std::string make =
        bin_ + "/deltaup make --old '" + products_.PathOf("old") +
        "' --new '" + products_.PathOf("new") +
        "' --title 'Demo Product' --base-file Game.exe --patcher '" + bin_ +
        "/deltaup-patcher' --per-file -o '" + work_.PathOf(name) + "' >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
  }

  // A command's start that runs it with its texts in the language of
  // locale_variables_ alone, whatever this test was started in.
  std::string InLocale() const {
    return "env -u LC_ALL -u LC_MESSAGES -u LANG -u LANGUAGE " + locale_variables_ + " ";
  }

  std::string Folder() const { return "--console --folder '" + install_.path() + "'"; }

  // Runs the patcher (or another program in work_) there and gives its
  // exit status; a signal gives 128 and its number.
  int RunPatcher(const std::string& arguments, const std::string& program = "patcher",
                 const std::string& current = "") {
    const std::string command = "cd '" + (current.empty() ? work_.path() : current) +
                                "' && " + InLocale() + "'" + work_.PathOf(program) + "' " +
                                arguments + " >'" + work_.PathOf("out.txt") + "' 2>'" +
                                work_.PathOf("err.txt") + "' </dev/null; echo $? >'" +
                                work_.PathOf("status.txt") + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return std::stoi(work_.Read("status.txt"));
  }

  // The old product again, as before a run.
  void ReinstallOld() {
    fs::remove_all(install_.path());
    fs::create_directory(install_.path());
    for (const auto& [path, bytes] : old_) install_.Write(path, bytes);
  }

  std::string locale_variables_ = "LANG=C";
  std::string bin_;
  TempFolder products_;  // old/ and new/, which the patcher is made from
  TempFolder work_;      // the patcher, its current directory
  TempFolder install_;   // the copy of the old product
  Files old_;
  Files new_;
};

TEST_F(PatcherEndToEndTest, MakesTheCopyEqualTheNewProduct) {
  EXPECT_EQ(RunPatcher("--console --folder '" + install_.path() + "'"), 0)
      << work_.Read("out.txt") << work_.Read("err.txt");
  EXPECT_EQ(install_.Contents(), new_);  // no ".Patch" file left either
  EXPECT_FALSE(fs::exists(work_.PathOf("Patch.Tmp")));
  EXPECT_FALSE(fs::exists(work_.PathOf("PatchReport.txt")));
  EXPECT_EQ(work_.Read("out.txt"),
            "Demo Product\n"
            "1/2 data\\maps\\level1.map\n"
            "2/2 readme.txt\n"
            "Done\nOk\t2/2\nSkip\t0 (0/0)\n");
}

// As after an interrupted run: one file is already the new version.
TEST_F(PatcherEndToEndTest, ARunAgainFinishesTheUpdateAndSkipsWhatIsDone) {
  install_.Write("readme.txt", new_["readme.txt"]);
  EXPECT_EQ(RunPatcher("--console --folder '" + install_.path() + "'"), 0)
      << work_.Read("out.txt") << work_.Read("err.txt");
  EXPECT_EQ(install_.Contents(), new_);
  EXPECT_EQ(work_.Read("out.txt"),
            "Demo Product\n"
            "1/2 data\\maps\\level1.map\n"
            "2/2 readme.txt\n"
            "Done\nOk\t1/2\nSkip\t1 (1/0)\nThe report is in PatchReport.txt.\n");
  const std::string skip_entry = "\nERROR: [WorkThead] : Skip\nFILE: readme.txt\n\n";
  EXPECT_NE(work_.Read("PatchReport.txt").find(skip_entry), std::string::npos);

  EXPECT_EQ(RunPatcher("--console --folder '" + install_.path() + "'"), 0);
  EXPECT_EQ(install_.Contents(), new_);
  EXPECT_NE(work_.Read("out.txt").find("Ok\t0/2\nSkip\t2 (2/0)\n"), std::string::npos)
      << work_.Read("out.txt");
  EXPECT_FALSE(fs::exists(work_.PathOf("Patch.Tmp")));
}

TEST_F(PatcherEndToEndTest, AnAlteredFileIsOneCrcMismatch) {
  install_.Write("readme.txt", "Version 1, edited by hand\n");
  EXPECT_EQ(RunPatcher("--console --folder '" + install_.path() + "'"), 1);
  Files expected = new_;
  expected["readme.txt"] = "Version 1, edited by hand\n";
  EXPECT_EQ(install_.Contents(), expected);
  const std::string report = work_.Read("PatchReport.txt");
  EXPECT_NE(report.find("\nERROR: [WorkThead] : CRC MISMATCH\nFILE: readme.txt\n\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("ERROR:"), report.rfind("ERROR:")) << "one entry only";
}

// A damaged download: the patcher cut short anywhere in its payload, or
// with bytes of its records changed. It starts with a clear error or fails
// the records it cannot trust; it never crashes, and every file stays old
// or becomes new.
TEST_F(PatcherEndToEndTest, ACutOrDamagedPatcherNeverCrashesOrChangesAFileWrongly) {
  const std::string image = work_.Read("patcher");
  const ResourceStore store = ResourceStore::Parse(
      ByteSpan{reinterpret_cast<const uint8_t*>(image.data()), image.size()});
  ASSERT_TRUE(store.ok());
  const auto offset_of = [&](ByteSpan bytes) {
    return static_cast<size_t>(bytes.data - reinterpret_cast<const uint8_t*>(image.data()));
  };
  size_t payload = image.size();
  for (const StoredResource& resource : store.resources()) {
    payload = std::min(payload, offset_of(resource.bytes));
  }
  const std::string folder = "--console --folder '" + install_.path() + "'";
  const auto run_variant = [&](const std::string& bytes, const std::string& what) {
    ReinstallOld();
    work_.Write("variant", bytes);
    fs::permissions(work_.PathOf("variant"), fs::perms::owner_all);
    const int status = RunPatcher(folder, "variant");
    EXPECT_TRUE(status == 0 || status == 1 || status == 255)
        << what << ": status " << status << "\n" << work_.Read("err.txt");
    for (const auto& [path, bytes] : install_.Contents()) {
      EXPECT_TRUE(bytes == old_.at(path) || bytes == new_.at(path)) << what << ": " << path;
    }
    return status;
  };

  for (int sixty_fourth = 0; sixty_fourth < 64; ++sixty_fourth) {
    const size_t cut = payload + (image.size() - payload) * sixty_fourth / 64;
    EXPECT_EQ(run_variant(image.substr(0, cut), "cut at " + std::to_string(cut)), 255);
    // The start-up entry, then what to do about it, with the store's reason.
    const std::string errors = work_.Read("err.txt");
    const size_t init = errors.find("[Init]");
    EXPECT_NE(init, std::string::npos) << errors;
    EXPECT_NE(errors.find("\nError\nThis patcher file is damaged or incomplete; download it "
                          "again. (", init),
              std::string::npos)
        << errors;
    EXPECT_EQ(install_.Contents(), old_);
  }

  int runs = 0;
  for (const std::string_view name : store.Names(kPatchType)) {
    const ByteSpan record = *store.Find(kPatchType, name);
    std::vector<size_t> places;
    for (size_t field = 0; field < 28; field += 4) {
      places.push_back(field);
      places.push_back(field + 3);
    }
    for (size_t i = 0; i < 24; ++i) places.push_back(28 + (record.size - 28) * i / 24);
    for (size_t place : places) {
      std::string damaged = image;
      damaged[offset_of(record) + place] ^= static_cast<char>(1 << (place % 8));
      run_variant(damaged, std::string(name) + " byte " + std::to_string(place));
      ++runs;
    }
  }
  EXPECT_GT(runs, 60);
}

// The user's locale variables choose the table, LC_ALL before LANG.
TEST_F(PatcherEndToEndTest, TheSummaryIsInTheLanguageOfTheLocale) {
  const struct {
    const char* variables;
    const char* summary;
  } cases[] = {
      {"LANG=C", "Done\nOk\t2/2\nSkip\t0 (0/0)\n"},
      {"LANG=de_DE.UTF-8", "Fertig\nOK\t2/2\n\xC3\x9C" "berspringen\t0 (0/0)\n"},
      {"LC_ALL=fr_FR.UTF-8 LANG=de_DE.UTF-8", "Effectu\xC3\xA9\nOk\t2/2\nPasser\t0 (0/0)\n"},
  };
  for (const auto& c : cases) {
    ReinstallOld();
    locale_variables_ = c.variables;
    EXPECT_EQ(RunPatcher("--console --folder '" + install_.path() + "'"), 0) << c.variables;
    const std::string out = work_.Read("out.txt");
    const std::string summary = c.summary;
    EXPECT_TRUE(out.size() >= summary.size() &&
                out.compare(out.size() - summary.size(), summary.size(), summary) == 0)
        << c.variables << ":\n" << out;
    EXPECT_EQ(install_.Contents(), new_) << c.variables;
  }
}

TEST_F(PatcherEndToEndTest, NoFolderChosenChangesNothing) {
  // A folder without the base file, and a prompt that meets end of input.
  EXPECT_EQ(RunPatcher("--console --folder '" + work_.path() + "'"), 2);
  EXPECT_NE(work_.Read("err.txt").find("does not hold Game.exe"), std::string::npos);
  EXPECT_EQ(RunPatcher("--console"), 2);
  EXPECT_EQ(work_.Read("out.txt"), "Demo Product\nPlease locate Game.exe. \n");
  EXPECT_EQ(install_.Contents(), old_);
  EXPECT_FALSE(fs::exists(work_.PathOf("PatchReport.txt")));
}

// Files a product may hold under the names the step once took for its own,
// with the patcher started from inside the install folder.
TEST_F(PatcherEndToEndTest, ProductFilesOfAnyNameStayWhereverThePatcherRuns) {
  const Files extra = {{"Game.exe.Patch", "a product file"},
                       {"Patch.Tmp", "another product file"},
                       {"data/maps/level1.map.Patch", "and another"}};
  for (const auto& [path, bytes] : extra) install_.Write(path, bytes);
  EXPECT_EQ(RunPatcher(Folder(), "patcher", install_.path()), 0)
      << work_.Read("out.txt") << work_.Read("err.txt");
  Files expected = new_;
  expected.insert(extra.begin(), extra.end());
  EXPECT_EQ(install_.Contents(), expected);
}

// The current folder cannot take the report: it goes to the install folder,
// and the patcher says so; when neither can, it says that once, with why.
TEST_F(PatcherEndToEndTest, AReportThatCannotBeWrittenHereGoesToTheInstallFolder) {
  fs::create_directory(work_.PathOf("PatchReport.txt"));  // not a file to append to
  install_.Write("readme.txt", "Version 1, edited by hand\n");
  install_.Write("data/maps/level2.map", "edited too");
  EXPECT_EQ(RunPatcher(Folder()), 1);
  const std::string report = install_.Read("PatchReport.txt");
  EXPECT_NE(report.find("ERROR: [WorkThead] : CRC MISMATCH\nFILE: readme.txt\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(work_.Read("err.txt"),
            "The report could not be written in the current folder; it is in " +
                install_.PathOf("PatchReport.txt") + ".\n");

  fs::remove(install_.PathOf("PatchReport.txt"));
  fs::create_directory(install_.PathOf("PatchReport.txt"));
  fs::create_directory(install_.PathOf("data/maps/level3.map"));
  EXPECT_EQ(RunPatcher(Folder()), 1);
  const std::string errors = work_.Read("err.txt");
  EXPECT_EQ(errors.rfind("The report could not be written: ", 0), 0u) << errors;
  EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "said once: " << errors;
}

// Another patcher holds the folder: this one says so at once and changes
// nothing.
TEST_F(PatcherEndToEndTest, ASecondPatcherOnTheFolderKeepsOut) {
  SystemEnv env;
  std::unique_ptr<FolderLock> held;
  ASSERT_TRUE(env.LockFolder(install_.path(), &held).ok());
  EXPECT_EQ(RunPatcher(Folder()), 3);
  EXPECT_EQ(work_.Read("err.txt"),
            "Error\nAnother update of this folder is running. Wait until it has finished.\n");
  EXPECT_EQ(install_.Contents(), old_);
  held.reset();
  EXPECT_EQ(RunPatcher(Folder()), 0);
  EXPECT_EQ(install_.Contents(), new_);
}

// SIGTERM while a record is in flight: the run stops after it, says so and
// exits 143; every file is old or new, nothing of the step's own is left,
// and a run again finishes the update.
TEST_F(PatcherEndToEndTest, ATerminatedRunSaysSoAndARunAgainFinishes) {
  Files old_files = {{"Game.exe", "the game"}};
  Files new_files = old_files;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "data/big" + std::to_string(i) + ".pak";
    old_files[name] = Pattern(12 << 20, 10 + i);
    new_files[name] = old_files[name];
    new_files[name].replace(1 << 20, 4096, Pattern(4096, 20 + i));
  }
  MakePatcher(old_files, new_files, "big-patcher");
  fs::remove_all(install_.path());
  for (const auto& [path, bytes] : old_files) install_.Write(path, bytes);
  const std::string start = "cd '" + work_.path() + "' && (" + InLocale() + "./big-patcher " +
                            Folder() + " >out.txt 2>err.txt </dev/null; echo $? >status.txt) &";
  ASSERT_EQ(std::system(start.c_str()), 0);
  // The first record's line comes as it begins.
  for (int wait = 0; wait < 2000 && work_.Read("out.txt").find("1/3") == std::string::npos;
       ++wait) {
    usleep(1000);
  }
  ASSERT_EQ(std::system("pkill -TERM -f '^./big-patcher'"), 0);
  for (int wait = 0; wait < 20000 && !fs::exists(work_.PathOf("status.txt")); ++wait) {
    usleep(1000);
  }
  usleep(20000);
  EXPECT_EQ(std::stoi(work_.Read("status.txt")), 143) << work_.Read("out.txt");
  EXPECT_NE(work_.Read("out.txt").find("The update was interrupted. Run it again to finish it."),
            std::string::npos)
      << work_.Read("out.txt");
  const Files now = install_.Contents();
  EXPECT_EQ(now.size(), old_files.size());  // nothing of the step's own
  for (const auto& [path, bytes] : now) {
    EXPECT_TRUE(bytes == old_files.at(path) || bytes == new_files.at(path)) << path;
  }
  EXPECT_EQ(RunPatcher(Folder(), "big-patcher"), 0) << work_.Read("err.txt");
  EXPECT_TRUE(install_.Contents() == new_files);
}

}  // namespace
}  // namespace deltaup
