/*
 * Exercises folder, file and lock handling on Windows against a real temporary directory. The
 * tests lay out a tree through dir_, open folders or take locks through env_, then check status
 * codes, file bytes and, in several cases, the whole tree as dir_.Contents() lists it. Open
 * handles are part of what is tested, so order matters: while a Folder, OpenFile or FolderLock
 * lives, certain moves, deletions or second locks must fail, and resetting the pointer is what
 * lets them succeed.
 */
#include "platform/folder_windows.h"

#include <gtest/gtest.h>

#include "platform/env_windows.h"
#include "platform/temp_folder.h"
#include "platform/wide_text_windows.h"
#include "platform/windows_headers.h"

namespace deltaup {
namespace {

class WindowsFolderTest : public ::testing::Test {
 protected:
  // Opens a folder below dir_. A failed EXPECT does not stop the test, so callers assert the
  // returned pointer before they use it.
  std::unique_ptr<Folder> Open(const std::string& relative) {
    std::unique_ptr<Folder> folder;
    EXPECT_TRUE(env_.OpenFolder(dir_.path(), relative, &folder).ok()) << relative;
    return folder;
  }

  static std::string ReadAll(OpenFile& file) {
    std::string bytes;
    // Smaller than the test texts on purpose of coverage: "new bytes" comes back as 4, 4 and 1
    // bytes, so reads at offsets past zero are exercised too.
    uint8_t buffer[4];
    size_t got = 0;
    // A failed read ends the loop just as the end of the file does; the caller notices it as text
    // shorter than expected.
    for (uint64_t at = 0; file.ReadAt(at, buffer, sizeof buffer, &got).ok() && got > 0;
         at += got) {
      bytes.append(reinterpret_cast<char*>(buffer), got);
    }
    return bytes;
  }

  // Moves by path, past the Folder, as another program would. With no flags an existing target is
  // not replaced, so callers pass a free name and a refusal comes from the held handle.
  static bool Move(const std::string& from, const std::string& to) {
    return MoveFileExW(ToWide(from).c_str(), ToWide(to).c_str(), 0) != 0;
  }

  WindowsEnv env_;
  TempFolder dir_;
};

// The folder a run works in stays where it was found while the run holds
// it: it can be neither renamed nor removed, so no other folder can be put
// in its place.
TEST_F(WindowsFolderTest, AHeldFolderCannotBeMovedOrRemoved) {
  dir_.Write("game/data.bin", "x");
  std::unique_ptr<Folder> folder = Open("game");
  ASSERT_TRUE(folder);
  EXPECT_FALSE(Move(dir_.PathOf("game"), dir_.PathOf("moved")));
  EXPECT_FALSE(RemoveDirectoryW(ToWide(dir_.PathOf("game")).c_str()));
  // The move that was refused above now succeeds, which shows that the open Folder was what
  // blocked it.
  folder.reset();
  EXPECT_TRUE(Move(dir_.PathOf("game"), dir_.PathOf("moved")));
}

TEST_F(WindowsFolderTest, NewFilesAreNewAndNamesAreCheckedByIdentity) {
  dir_.Write("game/data.bin", "old");
  std::unique_ptr<Folder> folder = Open("game");
  ASSERT_TRUE(folder);
  std::unique_ptr<OpenFile> created;
  // An existing name is refused, and the "old" read below shows that the attempt did not truncate
  // the file.
  EXPECT_EQ(Status::kExists, folder->CreateNew("data.bin", &created).code());
  ASSERT_TRUE(folder->CreateNew("data.bin.Patch", &created).ok());
  ASSERT_TRUE(created->Append(reinterpret_cast<const uint8_t*>("new bytes"), 9).ok());
  ASSERT_TRUE(created->Sync().ok());
  EXPECT_EQ("new bytes", ReadAll(*created));

  std::unique_ptr<OpenFile> installed;
  ASSERT_TRUE(folder->OpenForReading("data.bin", &installed).ok());
  EXPECT_EQ("old", ReadAll(*installed));
  bool same = false;
  // Identity compares the file now found under a name with one already open, so it can tell
  // whether the name still leads to the same file.
  ASSERT_TRUE(folder->IsSameFile("data.bin", *installed, &same).ok());
  EXPECT_TRUE(same);
  ASSERT_TRUE(folder->IsSameFile("data.bin.Patch", *installed, &same).ok());
  EXPECT_FALSE(same);

  // While the installed file is held, nobody replaces, renames or removes
  // it, the run included; the new version may stay open while it is
  // renamed over the old one.
  EXPECT_FALSE(folder->Rename("data.bin.Patch", "data.bin").ok());
  EXPECT_FALSE(Move(dir_.PathOf("game/data.bin"), dir_.PathOf("game/moved")));
  EXPECT_FALSE(DeleteFileW(ToWide(dir_.PathOf("game/data.bin")).c_str()));
  installed.reset();
  // created is still open here. Only installed had to be closed, since it held the name being
  // replaced.
  Status renamed = folder->Rename("data.bin.Patch", "data.bin");
  ASSERT_TRUE(renamed.ok()) << renamed.system_code();
  // The open handle follows the file, not its name: what was created as data.bin.Patch is now
  // found as data.bin.
  ASSERT_TRUE(folder->IsSameFile("data.bin", *created, &same).ok());
  EXPECT_TRUE(same);
  created.reset();
  EXPECT_EQ((std::map<std::string, std::string>{{"game/data.bin", "new bytes"}}),
            dir_.Contents());
}

TEST_F(WindowsFolderTest, NamesAreEntriesOfTheFolderOnly) {
  dir_.Write("game/data.bin", "x");
  // A real file beside the folder gives "../other" something to hit, so a name that slipped
  // through would show in the final tree.
  dir_.Write("other", "y");
  std::unique_ptr<Folder> folder = Open("game");
  ASSERT_TRUE(folder);
  // Covers the empty name, the dot names, both separators, a stream of data.bin, and a path
  // relative to drive C. The last two contain no separator, so looking for slashes alone would let
  // them pass.
  for (const char* name : {"", ".", "..", "../other", "..\\other", "sub/x", "data.bin:stream",
                           "C:other"}) {
    std::unique_ptr<OpenFile> file;
    EXPECT_FALSE(folder->OpenForReading(name, &file).ok()) << name;
    EXPECT_FALSE(folder->CreateNew(name, &file).ok()) << name;
    EXPECT_FALSE(folder->Delete(name).ok()) << name;
    // The source name is valid here, so it is the target name that gets refused.
    EXPECT_FALSE(folder->Rename("data.bin", name).ok()) << name;
  }
  EXPECT_EQ((std::map<std::string, std::string>{{"game/data.bin", "x"}, {"other", "y"}}),
            dir_.Contents());
}

TEST_F(WindowsFolderTest, RenamesFoldersAndTheirRules) {
  dir_.Write("game/a", "1");
  dir_.Write("game/b", "2");
  dir_.Write("game/full/x", "3");
  std::unique_ptr<Folder> folder = Open("game");
  ASSERT_TRUE(folder);
  // Unlike Rename, which replaces its target in the test above, RenameToNew fails when the target
  // exists and leaves both files as they were.
  EXPECT_EQ(Status::kExists, folder->RenameToNew("a", "b").code());
  ASSERT_TRUE(folder->RenameToNew("a", "c").ok());
  ASSERT_TRUE(folder->CreateFolder("empty").ok());
  bool is_folder = false;
  ASSERT_TRUE(folder->IsFolder("empty", &is_folder).ok());
  EXPECT_TRUE(is_folder);
  ASSERT_TRUE(folder->IsFolder("b", &is_folder).ok());
  EXPECT_FALSE(is_folder);
  // A folder that still holds an entry is reported as busy and kept.
  EXPECT_EQ(Status::kBusy, folder->RemoveFolder("full").code());
  EXPECT_TRUE(folder->RemoveFolder("empty").ok());
  // A missing name is an error, not a folder flag of false.
  EXPECT_EQ(Status::kNotFound, folder->IsFolder("empty", &is_folder).code());
  // Starts as true so that the check below passes only if the call writes its result.
  bool is_link = true;
  ASSERT_TRUE(folder->IsSymbolicLink("b", &is_link).ok());
  EXPECT_FALSE(is_link);
  std::unique_ptr<OpenFile> unnamed;
  EXPECT_EQ(Status::kOther, folder->CreateUnnamed(&unnamed).code());
  EXPECT_TRUE(folder->Sync().ok());
  EXPECT_EQ((std::map<std::string, std::string>{
                {"game/b", "2"}, {"game/c", "1"}, {"game/full/x", "3"}}),
            dir_.Contents());
}

TEST_F(WindowsFolderTest, ReadOnlyThroughTheOpenFile) {
  dir_.Write("game/tool", "x");
  // A mode without write bits stands for the read-only attribute; the modes read back below are
  // 0444 with it and 0644 without.
  dir_.SetMode("game/tool", 0444);
  std::unique_ptr<Folder> folder = Open("game");
  ASSERT_TRUE(folder);
  std::unique_ptr<OpenFile> tool;
  ASSERT_TRUE(folder->OpenForReading("tool", &tool).ok());
  bool read_only = false;
  ASSERT_TRUE(tool->IsReadOnly(&read_only).ok());
  EXPECT_TRUE(read_only);
  uint32_t mode = 0;
  ASSERT_TRUE(tool->GetPermissions(&mode).ok());
  EXPECT_EQ(0444u, mode);
  std::unique_ptr<OpenFile> copy;
  ASSERT_TRUE(folder->CreateNew("tool.Patch", &copy).ok());
  ASSERT_TRUE(copy->CopyPermissionsFrom(*tool).ok());
  ASSERT_TRUE(copy->IsReadOnly(&read_only).ok());
  EXPECT_TRUE(read_only);
  // tool was opened for reading, yet its attribute can be changed through that same handle.
  ASSERT_TRUE(tool->ClearReadOnly().ok());
  ASSERT_TRUE(tool->IsReadOnly(&read_only).ok());
  EXPECT_FALSE(read_only);
  ASSERT_TRUE(copy->SetPermissions(0644).ok());
  ASSERT_TRUE(copy->GetPermissions(&mode).ok());
  EXPECT_EQ(0644u, mode);
  // Starts at 1 so that a zero must come from the call. Copying permissions brought no bytes
  // along.
  uint64_t size = 1;
  ASSERT_TRUE(copy->Size(&size).ok());
  EXPECT_EQ(0u, size);
}

TEST_F(WindowsFolderTest, OneLockPerFolderWhateverItsName) {
  dir_.Write("Game/data.bin", "x");
  std::unique_ptr<FolderLock> first;
  ASSERT_TRUE(env_.LockFolder(dir_.PathOf("Game"), &first).ok());
  std::unique_ptr<FolderLock> second;
  // The same process is refused as well, because the lock belongs to the handle that took it.
  EXPECT_EQ(Status::kBusy, env_.LockFolder(dir_.PathOf("Game"), &second).code());
  // Other letter case and a trailing slash still lead to the same volume and file index, hence to
  // the same lock.
  EXPECT_EQ(Status::kBusy, env_.LockFolder(dir_.PathOf("GAME/"), &second).code());
  std::unique_ptr<FolderLock> other;
  // The parent is a different folder, so its lock is independent of the one held on its child.
  EXPECT_TRUE(env_.LockFolder(dir_.path(), &other).ok());
  first.reset();
  EXPECT_TRUE(env_.LockFolder(dir_.PathOf("game"), &second).ok());
  // Nothing is written in the folder.
  EXPECT_EQ((std::map<std::string, std::string>{{"Game/data.bin", "x"}}), dir_.Contents());
}

// A link among the folders below the one chosen is refused, so that a run
// never leaves the tree it was given.
TEST_F(WindowsFolderTest, RefusesALinkMidPath) {
  dir_.Write("real/sub/data.bin", "x");
  dir_.Write("game/keep", "");
  const std::wstring link = ToWide(WithBackslashes(dir_.PathOf("game/linked")));
  // Wine says it made the link and makes none.
  if (!CreateSymbolicLinkW(link.c_str(), ToWide(WithBackslashes(dir_.PathOf("real"))).c_str(),
                           SYMBOLIC_LINK_FLAG_DIRECTORY) ||
      GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "no symbolic links here";
  }
  std::unique_ptr<Folder> folder;
  // Here the link is in the middle of the path; the next check has it as the last component.
  EXPECT_FALSE(env_.OpenFolder(dir_.path(), "game/linked/sub", &folder).ok());
  EXPECT_FALSE(env_.OpenFolder(dir_.PathOf("game"), "linked", &folder).ok());
  // The same target opens by its real path, so the refusals above come from the link.
  ASSERT_TRUE(env_.OpenFolder(dir_.path(), "real/sub", &folder).ok());
  std::unique_ptr<Folder> game = Open("game");
  ASSERT_TRUE(game);
  bool is_link = false;
  Status checked = game->IsSymbolicLink("linked", &is_link);
  ASSERT_TRUE(checked.ok()) << checked.system_code();
  EXPECT_TRUE(is_link);
  std::string target;
  // Links are recognised on Windows, but reading their target is refused.
  EXPECT_FALSE(game->ReadLink("linked", &target).ok());
  // Removes the link itself and leaves the folder it points to, before dir_ is destroyed.
  RemoveDirectoryW(link.c_str());
}

}  // namespace
}  // namespace deltaup
