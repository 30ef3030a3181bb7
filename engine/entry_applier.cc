/*
 * Checks and carries out the entries that add or remove a file or change a link, a mode or a
 * folder below an install folder. Check sorts an entry into done, to do, mismatch or left alone. A
 * new file is built by Stage under a run name beside its final place, then renamed there by Commit
 * or deleted by Discard. The removal, link and mode commits compare the disk with the entry again,
 * since it may have changed after Check. Folders made on the way are remembered in made_folders_,
 * so that RemoveMadeFolders can undo them.
 */
#include "engine/entry_applier.h"

#include <algorithm>

#include "delta/delta_summary.h"
#include "engine/file_crc.h"
#include "engine/file_md5.h"
#include "engine/run_file_names.h"
#include "engine/entry_path.h"

namespace deltaup {
namespace {

// An empty folder adds no slash: "" and "b" give "b", not "/b", so the result stays relative.
std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// The name in folder (see FindEntryName); the name as given when none or
// two match.
std::string FindName(Folder& folder, const std::string& name) {
  std::string found;
  bool is_link = false;
  // The result is not needed: a caller whose name matches nothing still wants a name, to find
  // missing or to create.
  FindEntryName(folder, name, &found, &is_link);
  return found;
}

// A folder changed by a commit: synced now, or left to the caller's one
// sync of it.
void SyncOrDefer(Folder& folder, const std::string& relative,
                 std::set<std::string>* folders_to_sync) {
  if (folders_to_sync != nullptr) {
    // The set holds a folder once however many of its files change, so ten commits in one folder
    // cost the caller one sync.
    folders_to_sync->insert(relative);
  } else {
    folder.Sync();
  }
}

bool IsMissing(Folder& folder, const std::string& name) {
  bool is_link = false;
  // Only kNotFound counts as missing. A name that cannot be examined for another reason is taken
  // to be there, so nothing is created in its place.
  return folder.IsSymbolicLink(name, &is_link).code() == Status::kNotFound;
}

// The expected MD5 comes from the summary inside the entry's own delta, whose target length must
// also agree with the entry. The sizes are compared first, so that a file of the wrong length is
// not read through.
bool HasDigestOf(OpenFile& file, const NewFileEntry& entry) {
  uint64_t size = 0;
  delta::DeltaSummary summary;
  Md5Digest digest;
  return file.Size(&size).ok() && size == entry.size &&
         delta::ReadDeltaSummary(entry.delta, entry.delta_length, &summary) &&
         summary.to_len == entry.size && ComputeFileMd5(file, &digest) &&
         std::equal(digest.begin(), digest.end(), summary.to_md5);
}

}  // namespace

Status EntryApplier::OpenFolder(const std::string& install,
                               const std::string& relative,
                               std::unique_ptr<Folder>* folder) {
  const Status opened = env_.OpenFolder(install, relative, folder);
  if (opened.ok() && sweeping_) {
    // The lock is held through the sweep, not just the insert: another thread opening the same
    // folder waits here until it is over, and so cannot create a run file that this sweep would
    // then remove.
    std::lock_guard<std::recursive_mutex> hold(folders_lock_);
    if (swept_folders_.insert(relative).second) RemoveRunFiles(**folder);
  }
  return opened;
}

// False stands for any failure to open the folder, not only a missing one. Each Check gives it its
// own meaning: to do for a new file, done for a removal, mismatch for a mode.
bool EntryApplier::OpenEntryFolder(const std::string& install,
                                   const std::string& path,
                                   std::unique_ptr<Folder>* folder,
                                   std::string* name) {
  std::string relative;
  SplitEntryPath(path, &relative, name);
  if (!OpenFolder(install, relative, folder).ok()) return false;
  *name = FindName(**folder, *name);
  return true;
}

// Opens the file at name when it is a regular file of that size and CRC.
bool EntryApplier::FileMatches(Folder& folder, const std::string& name,
                               uint32_t size, uint32_t crc,
                               std::unique_ptr<OpenFile>* file) {
  bool is_link = false;
  uint64_t file_size = 0;
  uint32_t file_crc = 0;
  // A link is refused before anything is opened, even if its target has the right bytes, and the
  // size is compared before the whole file is read for its CRC. On success the file stays open, so
  // that the caller can act on the very file that was checked.
  return folder.IsSymbolicLink(name, &is_link).ok() && !is_link &&
         folder.OpenForReading(name, file).ok() && (*file)->Size(&file_size).ok() &&
         file_size == size && ComputeFileCrc(**file, &file_crc) && file_crc == crc;
}

// Opens relative below install, making each missing folder on the way.
bool EntryApplier::MakeFolders(const std::string& install,
                               const std::string& relative,
                               std::unique_ptr<Folder>* folder) {
  // Recursion climbs to the nearest folder that opens, then creates downwards. For "a/b/c" with
  // only "a" there, it makes and records "a/b", then "a/b/c", so parents come before children in
  // made_folders_.
  if (OpenFolder(install, relative, folder).ok()) return true;
  std::string parent;
  std::string name;
  SplitEntryPath(relative, &parent, &name);
  // An empty path is the install folder itself, which is never made; this also ends the recursion.
  // After the call, folder holds the parent.
  if (relative.empty() || !MakeFolders(install, parent, folder)) return false;
  // Something that has the name but did not open as a folder, such as a file, is left as it is and
  // fails the call.
  if (!IsMissing(**folder, name) || !(*folder)->CreateFolder(name).ok()) return false;
  (*folder)->Sync();
  made_folders_.push_back(relative);
  return OpenFolder(install, relative, folder).ok();
}

EntryState EntryApplier::Check(const std::string& install, const NewFileEntry& entry) {
  std::unique_ptr<Folder> folder;
  std::string name;
  // The folder may not exist yet; Stage makes it.
  if (!OpenEntryFolder(install, entry.path, &folder, &name)) return EntryState::kToDo;
  if (IsMissing(*folder, name)) return EntryState::kToDo;
  std::unique_ptr<OpenFile> file;
  bool is_link = false;
  if (folder->IsSymbolicLink(name, &is_link).ok() && !is_link &&
      folder->OpenForReading(name, &file).ok() && HasDigestOf(*file, entry)) {
    return EntryState::kDone;
  }
  // Something else has the name: a link, other bytes or a file that cannot be read.
  return EntryState::kMismatch;
}

EntryState EntryApplier::Check(const std::string& install,
                               const RemovedFileEntry& entry) {
  std::unique_ptr<Folder> folder;
  std::string name;
  if (!OpenEntryFolder(install, entry.path, &folder, &name) || IsMissing(*folder, name)) {
    return EntryState::kDone;
  }
  // A removal names a file: one that names a folder is no entry of a
  // release but a hostile one.
  bool is_folder = false;
  if (folder->IsFolder(name, &is_folder).ok() && is_folder) return EntryState::kMismatch;
  std::unique_ptr<OpenFile> file;
  // A file that no longer has the recorded size and CRC is kept rather than reported as a
  // mismatch.
  return FileMatches(*folder, name, entry.size, entry.crc, &file) ? EntryState::kToDo
                                                                  : EntryState::kLeftAlone;
}

// An empty old target means the link is to be created, an empty new one that it is to be removed.
// For a change from "x" to "y", a link to "x" is to do and one to "y" done, while a link to "z" or
// no link is a mismatch.
EntryState EntryApplier::Check(const std::string& install, const LinkEntry& entry) {
  std::unique_ptr<Folder> folder;
  std::string name;
  const bool opened = OpenEntryFolder(install, entry.path, &folder, &name);
  std::string target;
  const Status read = opened ? folder->ReadLink(name, &target) : Status(Status::kNotFound, 0);
  if (read.code() == Status::kNotFound) {
    if (entry.new_target.empty()) return EntryState::kDone;
    return entry.old_target.empty() ? EntryState::kToDo : EntryState::kMismatch;
  }
  // The name is there but could not be read as a link.
  if (!read.ok()) return EntryState::kMismatch;
  if (!entry.new_target.empty() && target == entry.new_target) return EntryState::kDone;
  return target == entry.old_target ? EntryState::kToDo : EntryState::kMismatch;
}

// The mode counts only on the file the entry describes, so size and CRC must match first; a
// missing file is a mismatch here.
EntryState EntryApplier::Check(const std::string& install, const ModeEntry& entry) {
  std::unique_ptr<Folder> folder;
  std::string name;
  std::unique_ptr<OpenFile> file;
  uint32_t mode = 0;
  if (!OpenEntryFolder(install, entry.path, &folder, &name) ||
      !FileMatches(*folder, name, entry.size, entry.crc, &file) ||
      !file->GetPermissions(&mode).ok()) {
    return EntryState::kMismatch;
  }
  return mode == entry.new_mode ? EntryState::kDone : EntryState::kToDo;
}

EntryState EntryApplier::Check(const std::string& install, const FolderEntry& entry) {
  std::unique_ptr<Folder> folder;
  std::string name;
  bool is_folder = false;
  const Status found = OpenEntryFolder(install, entry.path, &folder, &name)
                           ? folder->IsFolder(name, &is_folder)
                           : Status(Status::kNotFound, 0);
  if (entry.action == FolderEntry::kCreate) {
    if (found.code() == Status::kNotFound) return EntryState::kToDo;
    return found.ok() && is_folder ? EntryState::kDone : EntryState::kMismatch;
  }
  if (found.code() == Status::kNotFound) return EntryState::kDone;
  if (!found.ok() || !is_folder) return EntryState::kLeftAlone;
  // A folder that goes with the files in it is emptied by their removals,
  // which the commit does first; it is removed only once empty.
  return EntryState::kToDo;
}

bool EntryApplier::Stage(const std::string& install, const NewFileEntry& entry,
                         StagedNewFile* staged) {
  SplitEntryPath(entry.path, &staged->relative_folder, &staged->name);
  std::unique_ptr<Folder> folder;
  {
    // Two new files may need the same folder made.
    std::lock_guard<std::recursive_mutex> hold(folders_lock_);
    // The mutex is recursive because MakeFolders goes through OpenFolder, which takes it again to
    // sweep. It is released before the delta is applied, so that several files can be built at
    // once.
    if (!MakeFolders(install, staged->relative_folder, &folder)) return false;
  }
  std::string delta_name;
  std::unique_ptr<OpenFile> delta;
  if (!StageBytes(env_, *folder, entry.delta, entry.delta_length, &delta_name, &delta)) {
    return false;
  }
  bool built = false;
  std::unique_ptr<OpenFile> output;
  if (CreateRunFile(env_, *folder, RunFileKind::kNewVersion, &staged->staged_name, &output)) {
    const std::string shown = Join(install, staged->relative_folder);
    const DeltaApplyFiles files{*delta, nullptr, *output,
                                shown + "/" + (delta_name.empty() ? "(staged delta)" : delta_name),
                                shown + "/" + staged->name,
                                shown + "/" + staged->staged_name};
    DeltaApplyOptions options;
    options.progress = sink_;
    options.durable_output = true;  // synced below before it counts
    // The order matters: permissions are set only on a complete output, and the sync comes last so
    // that it covers both bytes and mode.
    built = driver_.ApplyDeltaPatch(files, options) == 0 &&
            output->SetPermissions(entry.mode).ok() && output->Sync().ok();
    if (!built) {
      // Closed before the deletion, as Windows may refuse to delete an open file; the delta below
      // is closed first for the same reason.
      output.reset();
      folder->Delete(staged->staged_name);
    }
  }
  delta.reset();
  // An empty name means the staged delta has no file to delete.
  if (!delta_name.empty()) folder->Delete(delta_name);
  return built;
}

bool EntryApplier::Commit(const std::string& install, const StagedNewFile& staged,
                          std::set<std::string>* folders_to_sync) {
  std::unique_ptr<Folder> folder;
  if (!OpenFolder(install, staged.relative_folder, &folder).ok() ||
      !folder->RenameToNew(staged.staged_name, staged.name).ok()) {
    // The staged file is still under its run name after a failed rename; Discard removes it.
    return false;
  }
  SyncOrDefer(*folder, staged.relative_folder, folders_to_sync);
  return true;
}

void EntryApplier::Discard(const std::string& install, const StagedNewFile& staged) {
  std::unique_ptr<Folder> folder;
  if (OpenFolder(install, staged.relative_folder, &folder).ok()) {
    folder->Delete(staged.staged_name);
  }
}

void EntryApplier::RemoveMadeFolders(const std::string& install) {
  // Backwards, so that children go before parents: "a/b" was recorded after "a" and must be
  // removed first. A removal that fails does not stop the others.
  for (auto it = made_folders_.rbegin(); it != made_folders_.rend(); ++it) {
    std::string parent;
    std::string name;
    SplitEntryPath(*it, &parent, &name);
    std::unique_ptr<Folder> folder;
    if (OpenFolder(install, parent, &folder).ok()) folder->RemoveFolder(name);
  }
  made_folders_.clear();
}

bool EntryApplier::Commit(const std::string& install, const RemovedFileEntry& entry,
                          std::set<std::string>* folders_to_sync) {
  std::unique_ptr<Folder> folder;
  std::string name;
  std::unique_ptr<OpenFile> file;
  bool same = false;
  // Reading the file for its CRC takes time, in which the name may come to mean another file;
  // IsSameFile confirms that it still names the one that was read.
  if (!OpenEntryFolder(install, entry.path, &folder, &name) ||
      !FileMatches(*folder, name, entry.size, entry.crc, &file) ||
      !folder->IsSameFile(name, *file, &same).ok() || !same) {
    return false;
  }
  // Windows removes no file held open without delete sharing: closed
  // between its identity check and the removal.
  file.reset();
  if (!folder->Delete(name).ok()) return false;
  std::string relative;
  std::string base_name;
  // Split again because OpenEntryFolder does not hand back the relative folder, which the caller's
  // set is keyed by.
  SplitEntryPath(entry.path, &relative, &base_name);
  SyncOrDefer(*folder, relative, folders_to_sync);
  return true;
}

// A link is made under a run name and renamed over its place, so that the
// place holds the old link or the new one at every moment.
bool EntryApplier::Commit(const std::string& install, const LinkEntry& entry,
                          std::set<std::string>* folders_to_sync) {
  std::string relative;
  std::string name;
  SplitEntryPath(entry.path, &relative, &name);
  std::unique_ptr<Folder> folder;
  // Removing a link needs its folder to exist already; only a link to be put in place has missing
  // folders made for it.
  if (!(entry.new_target.empty() ? OpenFolder(install, relative, &folder).ok()
                                 : MakeFolders(install, relative, &folder))) {
    return false;
  }
  name = FindName(*folder, name);
  std::string target;
  const Status read = folder->ReadLink(name, &target);
  // Only the old state passes: the old target, or nothing where the entry has none. A link that
  // already has the new target fails, so this is for entries that Check found to do.
  const bool as_checked = read.ok() ? target == entry.old_target
                                    : read.code() == Status::kNotFound && entry.old_target.empty();
  if (!as_checked) return false;
  if (entry.new_target.empty()) {
    if (!folder->Delete(name).ok()) return false;
  } else {
    const std::string staged = RunFileName(RunFileKind::kNewVersion, env_.ProcessId(),
                                           env_.RandomNumber());
    if (!folder->CreateLink(staged, entry.new_target).ok()) return false;
    if (!folder->Rename(staged, name).ok()) {
      folder->Delete(staged);
      return false;
    }
  }
  SyncOrDefer(*folder, relative, folders_to_sync);
  return true;
}

bool EntryApplier::Commit(const std::string& install, const ModeEntry& entry) {
  std::unique_ptr<Folder> folder;
  std::string name;
  std::unique_ptr<OpenFile> file;
  // The mode is set through the open file whose bytes were compared, not by name, so it cannot
  // land on a file renamed there since.
  return OpenEntryFolder(install, entry.path, &folder, &name) &&
         FileMatches(*folder, name, entry.size, entry.crc, &file) &&
         file->SetPermissions(entry.new_mode).ok();
}

bool EntryApplier::Commit(const std::string& install, const FolderEntry& entry) {
  std::string relative;
  std::string name;
  SplitEntryPath(entry.path, &relative, &name);
  std::unique_ptr<Folder> folder;
  if (entry.action == FolderEntry::kCreate) {
    // Missing parents are recorded too. If two folders were recorded before and four after,
    // cutting back to two keeps RemoveMadeFolders from removing the new ones.
    const size_t made = made_folders_.size();
    const bool ok = MakeFolders(install, Join(relative, name), &folder);
    made_folders_.resize(made);  // a folder of the release, not staging's
    return ok;
  }
  if (!OpenFolder(install, relative, &folder).ok()) return false;
  if (!folder->RemoveFolder(FindName(*folder, name)).ok()) return false;
  folder->Sync();
  return true;
}

}  // namespace deltaup
