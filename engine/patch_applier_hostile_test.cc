// The patch step among things planted in its way: links, FIFOs and folders
// at the names it writes, links in and at the installed file's path.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <glib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "engine/engine_testutil.h"
#include "engine/run_file_names.h"

namespace deltaup {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

enum class Decoy { kLink, kFifo, kFolder };

const char* DecoyName(Decoy decoy) {
  switch (decoy) {
    case Decoy::kLink:
      return "link";
    case Decoy::kFifo:
      return "FIFO";
    case Decoy::kFolder:
      return "folder";
  }
  return "";
}

class PatchStepHostileTest : public PatchStepTest {
 protected:
  PatchStepHostileTest() {
    old_ = Content(40000, 21);
    new_ = old_;
    new_.replace(20000, 10, Content(300, 22));
    elsewhere_.Write("victim", "not to be touched");
  }

  // Plants decoy at path; a link points at the victim elsewhere.
  void Plant(Decoy decoy, const std::string& path) {
    switch (decoy) {
      case Decoy::kLink:
        ASSERT_EQ(0, symlink(elsewhere_.PathOf("victim").c_str(), path.c_str()));
        break;
      case Decoy::kFifo:
        ASSERT_EQ(0, mkfifo(path.c_str(), 0666));
        break;
      case Decoy::kFolder:
        ASSERT_EQ(0, mkdir(path.c_str(), 0777));
        break;
    }
  }

  std::string old_;
  std::string new_;
  TempFolder elsewhere_;  // outside the install folder and the current one
};

// The step's names are new for every step and created exclusively: a
// link, FIFO or folder put at a name it draws (after the folder was swept)
// is passed over for another name, never followed, waited on or removed.
TEST_F(PatchStepHostileTest, DecoysAtTheNamesTheStepDraws) {
  const std::vector<uint8_t> record = MakeRecord(old_, new_, "a.bin");
  for (Decoy decoy : {Decoy::kLink, Decoy::kFifo, Decoy::kFolder}) {
    TempFolder install;
    install.Write("a.bin", old_);
    // The new version draws 11 and 12 (both taken), then 13. (The delta is
    // staged in a file without a name.)
    env_.SetRandomNumbers({11, 12, 13});
    const std::vector<std::string> decoys = {
        install.PathOf(RunFileName(RunFileKind::kNewVersion, getpid(), 11)),
        install.PathOf(RunFileName(RunFileKind::kNewVersion, getpid(), 12))};
    env_.RunBefore(EnvOp::kCreateInFolder, "", [&] {
      for (const std::string& path : decoys) Plant(decoy, path);
    });
    const std::string where = DecoyName(decoy);
    EXPECT_EQ(PatchResult::Updated,
              applier_.Apply(install.path(), PatchRecord(record.data(), record.size())))
        << where;
    EXPECT_EQ(new_, install.Read("a.bin")) << where;
    EXPECT_EQ((Files{{"victim", "not to be touched"}}), elsewhere_.Contents()) << where;
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(install.path())) {
      (void)entry;
      ++entries;
    }
    EXPECT_EQ(3u, entries) << where;  // a.bin and the two decoys
    for (const std::string& path : decoys) {
      EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << where;
    }
  }
}

// A parent folder exchanged for a link to another folder while the step
// runs: every call after the folder was opened still reaches the folder
// that was checked, so nothing outside the install folder is touched.
TEST_F(PatchStepHostileTest, AParentFolderSwappedForALinkMidStep) {
  const std::vector<uint8_t> record = MakeRecord(old_, new_, "Data\\a.bin");
  const EnvOp moments[] = {EnvOp::kOpenInFolder, EnvOp::kCreateInFolder,
                           EnvOp::kCopyPermissions, EnvOp::kIsSameFile,
                           EnvOp::kRenameInFolder, EnvOp::kSyncFolder};
  for (EnvOp moment : moments) {
    const std::string where = EnvOpName(moment);
    TempFolder install;
    TempFolder victim;
    install.Write("Data/a.bin", old_);
    victim.Write("Data/a.bin", "the victim's own file");
    env_.RunBefore(moment, "", [&] {
      fs::rename(install.PathOf("Data"), install.PathOf("Data.moved"));
      fs::create_directory_symlink(victim.PathOf("Data"), install.PathOf("Data"));
    });
    PatchApplier applier(env_, &sink_);
    EXPECT_EQ(PatchResult::Updated,
              applier.Apply(install.path(), PatchRecord(record.data(), record.size())))
        << where;
    EXPECT_EQ((Files{{"Data/a.bin", "the victim's own file"}}), victim.Contents()) << where;
    EXPECT_TRUE(install.Read("Data.moved/a.bin") == new_) << where;
    EXPECT_EQ(1u, fs::remove_all(install.PathOf("Data.moved")) - 1) << where;
  }
}

// An installed file in gzip form is expanded by the delta library into a
// temporary copy first; the copy's names are taken only when they can be
// created afresh.
TEST_F(PatchStepHostileTest, DecoysAtTheTemporaryCopyNames) {
  PatchApplier library_applier(env_, &sink_, LibraryDeltaDriver());
  const std::string gzipped = work_.PathOf("old.gz");
  gzFile out = gzopen(gzipped.c_str(), "wb");
  ASSERT_NE(nullptr, out);
  ASSERT_EQ(static_cast<int>(old_.size()), gzwrite(out, old_.data(), old_.size()));
  ASSERT_EQ(Z_OK, gzclose(out));
  const std::string old_file = work_.Read("old.gz");
  fs::remove(gzipped);
  const std::vector<uint8_t> record = MakeRecord(old_file, new_, "a.bin");
  install_.Write("a.bin", old_file);

  // Each apply numbers its copies from 0.
  std::vector<std::string> planted;
  for (Decoy decoy : {Decoy::kLink, Decoy::kFifo, Decoy::kFolder}) {
    char name[64];
    std::snprintf(name, sizeof name, "/xd-%05d.%03d", static_cast<int>(getpid()),
                  static_cast<int>(planted.size()));
    planted.push_back(g_get_tmp_dir() + std::string(name));
    Plant(decoy, planted.back());
  }
  EXPECT_EQ(PatchResult::Updated,
            library_applier.Apply(install_.path(), PatchRecord(record.data(), record.size())));
  EXPECT_EQ(new_, install_.Read("a.bin"));
  EXPECT_EQ((Files{{"victim", "not to be touched"}}), elsewhere_.Contents());
  for (const std::string& path : planted) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path;
    fs::remove_all(path);
  }
  // The copy took the first number past the decoys, and is gone.
  char next[64];
  std::snprintf(next, sizeof next, "/xd-%05d.%03d", static_cast<int>(getpid()),
                static_cast<int>(planted.size()));
  EXPECT_FALSE(fs::exists(g_get_tmp_dir() + std::string(next)));
}

// Users move large data folders to other disks and leave a link: followed.
TEST_F(PatchStepHostileTest, AFolderThatIsALinkIsFollowed) {
  elsewhere_.Write("Data/a.bin", old_);
  fs::create_symlink(elsewhere_.PathOf("Data"), install_.PathOf("Data"));
  EXPECT_EQ(PatchResult::Updated, Apply(MakeRecord(old_, new_, "Data\\a.bin")));
  EXPECT_TRUE(fs::is_symlink(install_.PathOf("Data")));
  EXPECT_EQ((Files{{"Data/a.bin", new_}, {"victim", "not to be touched"}}),
            elsewhere_.Contents());
}

// An installed file that is a link is neither replaced by a plain file
// (which would leave the file it names behind, perhaps another install's)
// nor patched through (which would change a file outside the folder).
TEST_F(PatchStepHostileTest, AnInstalledFileThatIsALinkIsLeftAlone) {
  elsewhere_.Write("real.bin", old_);
  fs::create_symlink(elsewhere_.PathOf("real.bin"), install_.PathOf("a.bin"));
  EXPECT_EQ(PatchResult::Failed, Apply(MakeRecord(old_, new_, "a.bin")));
  EXPECT_TRUE(fs::is_symlink(install_.PathOf("a.bin")));
  EXPECT_EQ(old_, elsewhere_.Read("real.bin"));
  EXPECT_TRUE(env_.FileChanges().empty());
  EXPECT_EQ(Files{}, work_.Contents());
}

}  // namespace
}  // namespace deltaup
