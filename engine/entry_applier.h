// The entries of a complete release beside its records, each checked,
// staged and committed as a record is: new files, removals, links, mode
// changes and folders.
#ifndef DELTAUP_ENGINE_ENTRY_APPLIER_H_
#define DELTAUP_ENGINE_ENTRY_APPLIER_H_

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/delta_driver.h"
#include "engine/entry_path.h"
#include "engine/release_entries.h"
#include "platform/env.h"

namespace deltaup {

// What the folder holds for one entry.
enum class EntryState {
  kToDo,        // the old release's state: the entry is to be applied
  kDone,        // already the new release's state
  kMismatch,    // neither: this folder is not the release the entry is for
  kLeftAlone,   // a file to remove, or a folder, that the user changed
};

class EntryApplier {
 public:
  // A new file's delta output is reported to sink (none when null).
  EntryApplier(Env& env, DeltaDriver& driver, ProgressSink* sink = nullptr)
      : env_(env), driver_(driver), sink_(sink) {}

  // Check and Stage may run on several threads at once, each for its own
  // entry.
  EntryState Check(const std::string& install, const NewFileEntry& entry);
  EntryState Check(const std::string& install, const RemovedFileEntry& entry);
  EntryState Check(const std::string& install, const LinkEntry& entry);
  EntryState Check(const std::string& install, const ModeEntry& entry);
  EntryState Check(const std::string& install, const FolderEntry& entry);

  // A new file built under a run name in its folder (made with the
  // folders above it where missing, each remembered for Discard),
  // verified, given its mode and synced.
  struct StagedNewFile {
    std::string relative_folder;
    std::string name;
    std::string staged_name;
  };
  bool Stage(const std::string& install, const NewFileEntry& entry,
             StagedNewFile* staged);
  // Puts it at its name, which must still be free. Each Commit syncs the
  // folder it changed, or, given folders_to_sync, adds the folder's
  // relative path to it for the caller to sync once for several entries.
  bool Commit(const std::string& install, const StagedNewFile& staged,
              std::set<std::string>* folders_to_sync = nullptr);
  void Discard(const std::string& install, const StagedNewFile& staged);
  // Folders that Stage made, deepest last.
  const std::vector<std::string>& made_folders() const { return made_folders_; }
  // Removes the folders Stage made, if empty, deepest first.
  void RemoveMadeFolders(const std::string& install);

  // Each makes the entry's change, checked again just before: false when
  // the folder no longer holds what the check found or the change failed.
  bool Commit(const std::string& install, const RemovedFileEntry& entry,
              std::set<std::string>* folders_to_sync = nullptr);
  bool Commit(const std::string& install, const LinkEntry& entry,
              std::set<std::string>* folders_to_sync = nullptr);
  bool Commit(const std::string& install, const ModeEntry& entry);
  // A folder removed has its parent synced at once, so that what was in
  // it is gone for good first.
  bool Commit(const std::string& install, const FolderEntry& entry);

  // Called once every folder that an interrupted run can have staged in
  // is swept: from then on a folder first opened here may hold what this
  // run staged (a record's new version), so no later open removes run
  // files.
  void EndSweeps() { sweeping_ = false; }

 private:
  bool OpenEntryFolder(const std::string& install, const std::string& path,
                       std::unique_ptr<Folder>* folder, std::string* name);
  bool MakeFolders(const std::string& install, const std::string& relative,
                   std::unique_ptr<Folder>* folder);
  bool FileMatches(Folder& folder, const std::string& name, uint32_t size,
                   uint32_t crc, std::unique_ptr<OpenFile>* file);

  // Opens relative below install; the first open of a folder in a run,
  // until EndSweeps, removes what an interrupted run left there.
  Status OpenFolder(const std::string& install, const std::string& relative,
                    std::unique_ptr<Folder>* folder);

  Env& env_;
  DeltaDriver& driver_;
  ProgressSink* sink_;
  // Over what follows and the making of folders, which opens folders.
  std::recursive_mutex folders_lock_;
  std::vector<std::string> made_folders_;
  std::set<std::string> swept_folders_;
  bool sweeping_ = true;
};

}  // namespace deltaup

#endif  // DELTAUP_ENGINE_ENTRY_APPLIER_H_
