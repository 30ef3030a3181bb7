// The patch step: checks, patches and replaces one installed file.
#ifndef DELTAUP_ENGINE_PATCH_APPLIER_H_
#define DELTAUP_ENGINE_PATCH_APPLIER_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "engine/delta_driver.h"
#include "engine/patch_record.h"
#include "engine/patch_result.h"
#include "engine/progress.h"
#include "engine/run_file_names.h"
#include "platform/env.h"

namespace deltaup {

class PatchApplier {
 public:
  // Reports the checksums' and the delta output's progress to sink (none
  // when null), on the thread of the step that reads or writes, and starts
  // the programs' delta driver (once per process).
  PatchApplier(Env& env, ProgressSink* sink);
  // The same over another delta driver.
  PatchApplier(Env& env, ProgressSink* sink, DeltaDriver& driver);

  // Applies record to the file it names below folder (native path bytes,
  // taken as they are). A file that is not the old version but already the
  // new one (newSize bytes with the digest the delta gives) is Skipped.
  //
  // The target's folder is opened once, and the file read for its CRC is
  // the file the delta is applied to and the file replaced: the step's
  // files are made, renamed and removed in that open folder, under names
  // of the run's own shape (engine/run_file_names.h) created exclusively.
  // What an interrupted run left in a folder goes when a step first opens
  // it; the caller holds the folder's lock meanwhile (one run at a time).
  // Steps of other records may run at once, on one applier or several.
  PatchResult Apply(const std::string& folder, const PatchRecord& record);

  // See deltaup::ComputeFileCrc.
  bool ComputeFileCrc(const std::string& name, uint32_t* crc);

  // The phases of an update that changes nothing until every file is ready.
  enum class Installed { kOldVersion, kNewVersion, kOther, kLink };

  // A new version built beside its target, below the install folder.
  struct Staged {
    std::string relative_folder;  // "/" between components; "" for the root
    std::string target_name;
    std::string staged_name;
  };

  // Reads the installed file only: which version it is. A record with a
  // problem is kOther.
  Installed CheckRecord(const std::string& folder, const PatchRecord& record);
  // Builds the new version of a file CheckRecord found to be the old one,
  // under a run name beside it, verified and synced, with the installed file's permissions or the
  // mode given; the installed file is left as it is.
  // prepared, when given, is PrepareRecord's for this record.
  bool StageRecord(const std::string& folder, const PatchRecord& record,
                   Staged* staged, std::optional<uint32_t> mode = std::nullopt,
                   PreparedDelta* prepared = nullptr);
  // The record's delta read ahead of its stage, while other work goes on
  // (DeltaDriver::Prepare); null where the driver reads nothing ahead. The
  // record must outlive it.
  std::unique_ptr<PreparedDelta> PrepareRecord(const PatchRecord& record);
  // Removes what an interrupted run left in relative_folder below folder,
  // as the first step to open it would; true when the folder exists. A run
  // that sweeps every folder first may stage while it still checks.
  bool SweepFolder(const std::string& folder, const std::string& relative_folder);
  // Puts a staged version in place in one rename and syncs its folder,
  // unless the caller syncs it later itself (SyncFolder, once for all the
  // versions it put in that folder). Given replaced, the old version is
  // held there where the system allows (Folder::RenameHoldingReplaced),
  // so that the caller frees it when it chooses.
  bool CommitStaged(const std::string& folder, const Staged& staged,
                    bool sync_folder = true,
                    std::unique_ptr<ReplacedFile>* replaced = nullptr);
  void SyncFolder(const std::string& folder, const std::string& relative_folder);
  void DiscardStaged(const std::string& folder, const Staged& staged);

 private:
  // The installed file of one step, found and opened.
  struct Target {
    std::unique_ptr<Folder> folder;
    std::string folder_path;  // for messages
    std::string relative_folder;
    std::string name;         // its entry in folder
    std::unique_ptr<OpenFile> file;
    std::string PathOf(const std::string& entry) const {
      return folder_path + "/" + entry;
    }
  };

  Installed FindInstalled(const std::string& folder, const PatchRecord& record,
                          Target* target);
  bool OpenTargetFolder(const std::string& folder, const PatchRecord& record,
                        Target* target);
  Installed OpenTargetFile(Target* target);
  void RemoveLeftovers(Folder& folder, const std::string& folder_path);
  bool HasRoomFor(const std::string& folder, const PatchRecord& record);
  bool IsNewVersion(Target& target, const PatchRecord& record);
  PatchResult Replace(Target& target, const PatchRecord& record, PreparedDelta* prepared);
  // Stages the new version; on success *new_name and *new_file hold it.
  bool BuildNewVersion(Target& target, const PatchRecord& record, PreparedDelta* prepared,
                       std::string* new_name, std::unique_ptr<OpenFile>* new_file);
  bool CreateRunFile(Target& target, RunFileKind kind, std::string* name,
                     std::unique_ptr<OpenFile>* file);
  bool StageDelta(Target& target, const PatchRecord& record,
                  std::string* name, std::unique_ptr<OpenFile>* file);
  bool PutInPlace(Target& target, const std::string& new_name,
                  OpenFile& new_file);

  Env& env_;
  ProgressSink* sink_;
  DeltaDriver& driver_;
  // Folders whose leftovers have gone in this run. A step that finds its
  // folder here finds it swept: the sweep ends before the lock is let go.
  std::mutex sweep_lock_;
  std::set<std::string> swept_folders_;
};

}  // namespace deltaup

#endif  // DELTAUP_ENGINE_PATCH_APPLIER_H_
