// Runs the built deltaup binary as a person would.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

// DELTAUP_BIN_DIR must be set when the tests run: getenv returns null otherwise, and a std::string
// cannot be built from null.
std::string Tool() { return std::string(getenv("DELTAUP_BIN_DIR")) + "/deltaup"; }

// What one run left behind: the exit code, already taken out of the wait status, and the whole
// standard error text.
struct ToolRun {
  int status;
  std::string err;
};

// Gives each test a fresh temporary folder, removed with its contents afterwards. Path, Write and
// Read take names relative to it, and Deltaup keeps its standard error there too, in a file named
// stderr that the next run overwrites.
class DeltaCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/deltaup-tool-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // Its messages are read in English, whatever locale this test runs in.
  ToolRun Deltaup(const std::string& args, const std::string& env = "") {
    // LC_ALL, LC_MESSAGES and LANGUAGE would each take precedence over LANG, so they are unset
    // before LANG=C is given. The caller's env comes last as further NAME=value words. The shell
    // splits args, so paths in it must hold no spaces.
    std::string command = "env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=C " + env + " '" +
                          Tool() + "' " + args + " 2>'" + Path("stderr") + "'";
    int status = system(command.c_str());
    // system returns a wait status, not the exit code: on Linux an exit with 16 arrives as 4096
    // (16 << 8).
    return {WEXITSTATUS(status), Read("stderr")};
  }
  std::string dir_;
};

// The same n and seed give the same bytes in every run, so a failure can be repeated.
std::string Bytes(size_t n, unsigned seed) {
  std::mt19937 generator(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(generator());
  return out;
}

TEST_F(DeltaCommandTest, DeltaThenApplyReproducesTheNewFile) {
  // The pairs below cover empty files, files with nothing in common, nine bytes inserted at 700000
  // of 1048576 (shifting all that follows), and the same change backwards, as a removal.
  std::string mib = Bytes(1 << 20, 1);
  std::string changed = mib.substr(0, 700000) + "new bytes" + mib.substr(700000);
  const std::pair<std::string, std::string> pairs[] = {
      {"", ""}, {"a", "b"}, {mib, changed}, {changed, mib}};
  for (const auto& [old_bytes, new_bytes] : pairs) {
    Write("old", old_bytes);
    Write("new", new_bytes);
    // d.xd and out remain from the previous pair, so from the second round on both commands would
    // refuse to write without -f or --force.
    ToolRun made = Deltaup("delta -f " + Path("old") + " " + Path("new") + " " + Path("d.xd"));
    ASSERT_EQ(made.status, 0) << made.err;
    ToolRun applied = Deltaup("apply --force " + Path("d.xd") + " " + Path("old") + " " + Path("out"));
    EXPECT_EQ(applied.status, 0);
    EXPECT_EQ(applied.err, "");
    EXPECT_EQ(Read("out"), new_bytes);
  }
  // The two names stand back to back from offset 32, with no separator: three bytes of \"old\",
  // then three of \"new\".
  EXPECT_EQ(Read("d.xd").substr(32, 6), "oldnew");  // base names in the header
}

// The driver's -6, as every driver failure, exits with 10 + 6.
TEST_F(DeltaCommandTest, DamagedSourceExitsSixteenNamingOutputThenSource) {
  std::string old_bytes = Bytes(300000, 2);
  Write("old", old_bytes);
  Write("new", old_bytes.substr(0, 100000) + "x" + old_bytes.substr(100000));
  ASSERT_EQ(Deltaup("delta " + Path("old") + " " + Path("new") + " " + Path("d.xd")).status, 0);
  // Flips one bit and keeps the length at 300000, in a stretch that both old and new contain, so
  // the damage shows in the contents alone.
  old_bytes[200000] ^= 0x20;
  Write("old", old_bytes);
  const std::string args = "apply " + Path("d.xd") + " " + Path("old") + " " + Path("out");

  ToolRun plain = Deltaup(args);
  EXPECT_EQ(plain.status, 16);
  // Apply builds under a temporary name and renames only on success, so a failed run must leave no
  // out at all.
  EXPECT_FALSE(std::filesystem::exists(Path("out")));
  // The driver was given the temporary file's name; finding the path of out here shows that the
  // tool put the output's name in its place.
  size_t out_line = plain.err.find("XDelta: " + Path("out") + ": Checksum validation failed");
  size_t src_line = plain.err.find("XDelta: " + Path("old") + ": Checksum validation failed");
  // Position 0 means that nothing is printed before the output's message; the source's message has
  // to come after it.
  EXPECT_EQ(out_line, 0u) << plain.err;
  EXPECT_NE(src_line, std::string::npos) << plain.err;
  EXPECT_GT(src_line, out_line);

  // In developer mode the library's source file and line stand first.
  ToolRun developer = Deltaup(args, "EDSIO_DEVEL=1");
  EXPECT_EQ(developer.status, 16);
  EXPECT_EQ(developer.err.find("XDelta"), std::string::npos) << developer.err;
  // A C file name shows that the event comes from the library; the driver's own events name a .cc
  // file.
  EXPECT_NE(developer.err.find(".c:"), std::string::npos) << developer.err;
  EXPECT_NE(developer.err.find(": " + Path("out") + ": Checksum validation failed"),
            std::string::npos);
}

TEST_F(DeltaCommandTest, ExitCodesForBadInput) {
  // These four are wrong command lines: no command, two paths where three are needed (twice), and
  // an unknown command. Each exits with 2 before any file is opened.
  EXPECT_EQ(Deltaup("").status, 2);
  EXPECT_EQ(Deltaup("delta only-two args").status, 2);
  EXPECT_EQ(Deltaup("apply a b").status, 2);
  EXPECT_EQ(Deltaup("frobnicate").status, 2);
  // Apply adds the driver's code to 10, so a delta that cannot be opened gives 10 + 1. The names a
  // and b are never reported, as the delta's failure is the only message.
  ToolRun missing = Deltaup("apply " + Path("no.xd") + " a b");
  EXPECT_EQ(missing.status, 11);
  EXPECT_EQ(missing.err, "XDelta: open " + Path("no.xd") + " failed: No such file or directory\n");
  // Unlike apply, delta turns every driver failure into a plain 1. Neither x nor y exists here,
  // and no d may be left behind.
  ToolRun no_old = Deltaup("delta " + Path("x") + " " + Path("y") + " " + Path("d"));
  EXPECT_EQ(no_old.status, 1);
  EXPECT_FALSE(std::filesystem::exists(Path("d")));
}

// The driver's -2: a failed output is no command-line error, so no usage
// line follows its message, and nothing is left in the output's folder.
TEST_F(DeltaCommandTest, AnOutputThatCannotBeCreatedIsADriverFailure) {
  Write("old", "old bytes");
  Write("new", "new bytes");
  ASSERT_EQ(Deltaup("delta " + Path("old") + " " + Path("new") + " " + Path("d.xd")).status, 0);
  // The folder \"no\" is never made, so no file can be created in it; the status is 10 + 2.
  ToolRun no_folder = Deltaup("apply " + Path("d.xd") + " " + Path("old") + " " + Path("no/out"));
  EXPECT_EQ(no_folder.status, 12);
  EXPECT_EQ(no_folder.err.find("usage"), std::string::npos) << no_folder.err;
  EXPECT_NE(no_folder.err.find(Path("no/out")), std::string::npos) << no_folder.err;
}

// With EDSIO_DEVEL the events name their source file, relative to the
// source tree: a delta whose control lies inside its header makes the
// driver's own event.
TEST_F(DeltaCommandTest, DeveloperEventsNameNoFolderOfTheBuildMachine) {
  Write("old", "old bytes");
  Write("new", "new bytes");
  ASSERT_EQ(Deltaup("delta " + Path("old") + " " + Path("new") + " " + Path("d.xd")).status, 0);
  std::string delta = Read("d.xd");
  delta[11] = 0;  // flags: segments not compressed
  // The control offset is the big-endian number that starts twelve bytes before the end: 00 00 00
  // 0a is 10. The length 4 is given because the literal would otherwise end at its first NUL.
  delta.replace(delta.size() - 12, 4, std::string("\0\0\0\x0a", 4));  // control at 10
  Write("bad.xd", delta);
  ToolRun developer =
      Deltaup("apply " + Path("bad.xd") + " " + Path("old") + " " + Path("out"), "EDSIO_DEVEL=1");
  EXPECT_EQ(developer.status, 11);
  EXPECT_NE(developer.err.find(".cc:"), std::string::npos) << developer.err;
  std::istringstream lines(developer.err);
  // An absolute path at the start of a line would begin with a slash. An empty line passes, since
  // line[0] is then the terminating NUL.
  for (std::string line; std::getline(lines, line);) EXPECT_NE(line[0], '/') << line;
}

}  // namespace
