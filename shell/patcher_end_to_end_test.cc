// Makes a patcher with `deltaup make` from two versions of a small product
// and runs it on copies of the old one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "platform/temp_folder.h"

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
    for (const auto& [path, bytes] : old_) products_.Write("old/" + path, bytes);
    for (const auto& [path, bytes] : new_) products_.Write("new/" + path, bytes);
    const std::string make =
        std::string(bin) + "/deltaup make --old '" + products_.PathOf("old") +
        "' --new '" + products_.PathOf("new") +
        "' --title 'Demo Product' --base-file Game.exe --patcher '" + bin +
        "/deltaup-patcher' -o '" + work_.PathOf("patcher") + "' >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    for (const auto& [path, bytes] : old_) install_.Write(path, bytes);
  }

  // Runs the patcher in work_ and gives its exit status.
  int RunPatcher(const std::string& arguments) {
    const std::string command = "cd '" + work_.path() + "' && ./patcher " +
                                arguments + " >out.txt 2>err.txt </dev/null; " +
                                "echo $? >status.txt";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return std::stoi(work_.Read("status.txt"));
  }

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

TEST_F(PatcherEndToEndTest, NoFolderChosenChangesNothing) {
  // A folder without the base file, and a prompt that meets end of input.
  EXPECT_EQ(RunPatcher("--console --folder '" + work_.path() + "'"), 2);
  EXPECT_NE(work_.Read("err.txt").find("does not hold Game.exe"), std::string::npos);
  EXPECT_EQ(RunPatcher("--console"), 2);
  EXPECT_EQ(work_.Read("out.txt"), "Demo Product\nPlease locate Game.exe. \n");
  EXPECT_EQ(install_.Contents(), old_);
  EXPECT_FALSE(fs::exists(work_.PathOf("PatchReport.txt")));
}

}  // namespace
}  // namespace deltaup
