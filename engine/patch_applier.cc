#include "engine/patch_applier.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "delta/delta_summary.h"
#include "engine/file_crc.h"
#include "engine/file_md5.h"
#include "engine/entry_path.h"

namespace deltaup {
namespace {

// The path a folder of the install is known by in messages and in the set
// of folders swept; one form for both, so that a folder is swept once.
std::string FolderPath(const std::string& folder, const std::string& relative_folder) {
  return relative_folder.empty() ? folder : folder + "/" + relative_folder;
}

}  // namespace

PatchApplier::PatchApplier(Env& env, ProgressSink* sink)
    : PatchApplier(env, sink, LinkedDeltaDriver()) {}

PatchApplier::PatchApplier(Env& env, ProgressSink* sink, DeltaDriver& driver)
    : env_(env), sink_(sink), driver_(driver) {
  driver_.Init();  // works once per process; a failure shows in Apply
}

bool PatchApplier::ComputeFileCrc(const std::string& name, uint32_t* crc) {
  return deltaup::ComputeFileCrc(env_, name, crc, sink_);
}

PatchResult PatchApplier::Apply(const std::string& folder,
                                const PatchRecord& record) {
  if (record.FindProblem() != RecordProblem::kNone) return PatchResult::Failed;
  Target target;
  if (!HasRoomFor(folder, record)) {
    // A file an earlier run replaced needs no room. It is looked for only
    // here, so that a full disk still costs the usual step no reading.
    return FindInstalled(folder, record, &target) == Installed::kNewVersion
               ? PatchResult::Skipped
               : PatchResult::NotEnoughDiskSpace;
  }
  // The delta's reading overlaps the file's checksum.
  const std::unique_ptr<PreparedDelta> prepared = PrepareRecord(record);
  switch (FindInstalled(folder, record, &target)) {
    case Installed::kLink:
      return PatchResult::Failed;
    case Installed::kOther:
      return PatchResult::CrcMismatch;
    case Installed::kNewVersion:
      return PatchResult::Skipped;
    case Installed::kOldVersion:
      break;
  }
  // Asked to stop after the reading: nothing has been written yet.
  if (env_.StopRequest() != 0) return PatchResult::Failed;
  return Replace(target, record, prepared.get());
}

std::unique_ptr<PreparedDelta> PatchApplier::PrepareRecord(const PatchRecord& record) {
  return driver_.Prepare(record.delta(), record.deltaLength());
}

// Missing, unreadable and ambiguous files are kOther.
PatchApplier::Installed PatchApplier::FindInstalled(const std::string& folder,
                                                    const PatchRecord& record,
                                                    Target* target) {
  if (!OpenTargetFolder(folder, record, target)) return Installed::kOther;
  const Installed opened = OpenTargetFile(target);
  if (opened != Installed::kOldVersion) return opened;
  uint32_t crc = 0;
  if (!deltaup::ComputeFileCrc(*target->file, &crc, sink_)) return Installed::kOther;
  if (crc == record.oldCrc()) return Installed::kOldVersion;
  return IsNewVersion(*target, record) ? Installed::kNewVersion
                                       : Installed::kOther;
}

// The folder part of the record's path, each component found without
// regard to case where the exact name does not exist.
bool PatchApplier::OpenTargetFolder(const std::string& folder,
                                    const PatchRecord& record,
                                    Target* target) {
  std::string relative_folder;
  SplitEntryPath(record.path(), &relative_folder, &target->name);
  if (!env_.OpenFolder(folder, relative_folder, &target->folder).ok()) {
    return false;
  }
  target->relative_folder = relative_folder;
  target->folder_path = FolderPath(folder, relative_folder);
  RemoveLeftovers(*target->folder, target->folder_path);
  return true;
}

// kOldVersion here means only that the file is open, to be checked. An
// installed file that is itself a symbolic link is left alone (kLink): the
// rename would put a plain file in the link's place and leave the file it
// names, which may belong to another install, as it was.
PatchApplier::Installed PatchApplier::OpenTargetFile(Target* target) {
  Folder& folder = *target->folder;
  bool is_link = false;
  const std::string wanted = target->name;
  if (!FindEntryName(folder, wanted, &target->name, &is_link).ok()) {
    return Installed::kOther;
  }
  if (is_link) return Installed::kLink;
  if (!folder.OpenForReading(target->name, &target->file).ok()) {
    return Installed::kOther;
  }
  return Installed::kOldVersion;
}

// The caller holds the install folder's lock, so a file of the run's shape
// is no other run's work in progress: an interrupted run left it.
void PatchApplier::RemoveLeftovers(Folder& folder,
                                   const std::string& folder_path) {
  std::lock_guard<std::mutex> hold(sweep_lock_);
  if (swept_folders_.insert(folder_path).second) RemoveRunFiles(folder);
}

// The sum is taken in 64 bits, so that a new version near 4 GiB with its
// delta does not wrap to a small figure.
bool PatchApplier::HasRoomFor(const std::string& folder,
                              const PatchRecord& record) {
  uint64_t free_bytes = 0;
  // Without a figure the step goes on: a full disk still fails it safely.
  if (!env_.GetFreeBytes(folder, &free_bytes).ok()) return true;
  const uint64_t needed = uint64_t{record.newSize()} + record.deltaLength();
  return free_bytes > needed;
}

// A run after an interrupted one meets files it has already replaced. The
// length comes first, so that another file costs no second read.
bool PatchApplier::IsNewVersion(Target& target, const PatchRecord& record) {
  uint64_t size = 0;
  if (!target.file->Size(&size).ok() || size != record.newSize()) {
    return false;
  }
  delta::DeltaSummary summary;
  if (!delta::ReadDeltaSummary(record.delta(), record.deltaLength(), &summary) ||
      summary.to_len != record.newSize()) {
    return false;
  }
  Md5Digest digest;
  return deltaup::ComputeFileMd5(*target.file, &digest, sink_) &&
         std::equal(digest.begin(), digest.end(), summary.to_md5);
}

PatchResult PatchApplier::Replace(Target& target, const PatchRecord& record,
                                  PreparedDelta* prepared) {
  std::string new_name;
  std::unique_ptr<OpenFile> new_file;
  if (!BuildNewVersion(target, record, prepared, &new_name, &new_file)) {
    return PatchResult::Failed;
  }
  const bool replaced = env_.StopRequest() == 0 && PutInPlace(target, new_name, *new_file);
  // After the rename the new version's name is gone; otherwise it goes.
  if (!replaced) target.folder->Delete(new_name);
  return replaced ? PatchResult::Updated : PatchResult::Failed;
}

// The delta is staged, applied into a new file of the run's and removed;
// what is left on success is the new version, verified.
bool PatchApplier::BuildNewVersion(Target& target, const PatchRecord& record,
                                   PreparedDelta* prepared, std::string* new_name,
                                   std::unique_ptr<OpenFile>* new_file) {
  std::string delta_name;
  std::unique_ptr<OpenFile> delta;
  if (!StageDelta(target, record, &delta_name, &delta)) return false;
  bool built = false;
  if (CreateRunFile(target, RunFileKind::kNewVersion, new_name, new_file)) {
    const DeltaApplyFiles files{*delta,
                                target.file.get(),
                                **new_file,
                                target.PathOf(delta_name.empty() ? "(staged delta)" : delta_name),
                                target.PathOf(target.name),
                                target.PathOf(*new_name)};
    DeltaApplyOptions options;
    options.progress = sink_;
    // Every new version is synced before it replaces the installed file;
    // made durable while it is written, that sync finds little left.
    options.durable_output = true;
    options.prepared = prepared;
    built = driver_.ApplyDeltaPatch(files, options) == 0;
    if (!built) {
      new_file->reset();
      target.folder->Delete(*new_name);
    }
  }
  delta.reset();
  if (!delta_name.empty()) target.folder->Delete(delta_name);
  return built;
}

PatchApplier::Installed PatchApplier::CheckRecord(const std::string& folder,
                                                  const PatchRecord& record) {
  if (record.FindProblem() != RecordProblem::kNone) return Installed::kOther;
  Target target;
  return FindInstalled(folder, record, &target);
}

bool PatchApplier::StageRecord(const std::string& folder,
                               const PatchRecord& record, Staged* staged,
                               std::optional<uint32_t> mode, PreparedDelta* prepared) {
  if (record.FindProblem() != RecordProblem::kNone) return false;
  // The check has read the file's CRC-32; it is not read again here: a file
  // changed since builds a new version whose MD5 fails, and nothing is put
  // in place.
  Target target;
  if (!OpenTargetFolder(folder, record, &target) ||
      OpenTargetFile(&target) != Installed::kOldVersion) {
    return false;
  }
  std::string new_name;
  std::unique_ptr<OpenFile> new_file;
  if (!BuildNewVersion(target, record, prepared, &new_name, &new_file)) return false;
  const Status permitted = mode ? new_file->SetPermissions(*mode)
                                : new_file->CopyPermissionsFrom(*target.file);
  if (!permitted.ok() || !new_file->Sync().ok()) {
    new_file.reset();
    target.folder->Delete(new_name);
    return false;
  }
  staged->relative_folder = target.relative_folder;
  staged->target_name = target.name;
  staged->staged_name = new_name;
  return true;
}

bool PatchApplier::SweepFolder(const std::string& folder, const std::string& relative_folder) {
  std::unique_ptr<Folder> opened;
  if (!env_.OpenFolder(folder, relative_folder, &opened).ok()) return false;
  RemoveLeftovers(*opened, FolderPath(folder, relative_folder));
  return true;
}

bool PatchApplier::CommitStaged(const std::string& folder, const Staged& staged,
                                bool sync_folder, std::unique_ptr<ReplacedFile>* replaced) {
  std::unique_ptr<Folder> opened;
  if (!env_.OpenFolder(folder, staged.relative_folder, &opened).ok()) return false;
  const Status moved =
      replaced != nullptr
          ? opened->RenameHoldingReplaced(staged.staged_name, staged.target_name, replaced)
          : opened->Rename(staged.staged_name, staged.target_name);
  if (!moved.ok()) return false;
  if (sync_folder) opened->Sync();
  return true;
}

void PatchApplier::SyncFolder(const std::string& folder, const std::string& relative_folder) {
  std::unique_ptr<Folder> opened;
  if (env_.OpenFolder(folder, relative_folder, &opened).ok()) opened->Sync();
}

void PatchApplier::DiscardStaged(const std::string& folder, const Staged& staged) {
  std::unique_ptr<Folder> opened;
  if (env_.OpenFolder(folder, staged.relative_folder, &opened).ok()) {
    opened->Delete(staged.staged_name);
  }
}

bool PatchApplier::CreateRunFile(Target& target, RunFileKind kind,
                                 std::string* name,
                                 std::unique_ptr<OpenFile>* file) {
  return deltaup::CreateRunFile(env_, *target.folder, kind, name, file);
}

bool PatchApplier::StageDelta(Target& target, const PatchRecord& record,
                              std::string* name,
                              std::unique_ptr<OpenFile>* file) {
  return StageBytes(env_, *target.folder, record.delta(), record.deltaLength(), name, file);
}

// The new version is made durable before it takes the installed file's
// name, and the folder after, so that a crash at any point leaves the
// installed file whole, old or new.
bool PatchApplier::PutInPlace(Target& target, const std::string& new_name,
                              OpenFile& new_file) {
  OpenFile& installed = *target.file;
  bool read_only = false;
  if (installed.IsReadOnly(&read_only).ok() && read_only) {
    installed.ClearReadOnly();
  }
  if (!new_file.CopyPermissionsFrom(installed).ok() ||
      !new_file.Sync().ok()) {
    return false;
  }
  // The last moment to stop with the installed file untouched.
  if (env_.StopRequest() != 0) return false;
  // The name must still hold the file that was checked: a file put there
  // meanwhile is not replaced unseen.
  bool same = false;
  if (!target.folder->IsSameFile(target.name, installed, &same).ok() ||
      !same) {
    return false;
  }
  // Windows renames nothing over an open file: the installed file is
  // closed between its identity check and the rename.
  target.file.reset();
  const Status moved = target.folder->Rename(new_name, target.name);
  // The printer reads the last system error: make it the move's.
  env_.SetLastSystemError(moved.system_code());
  driver_.PrintLastSystemError();
  if (!moved.ok()) return false;
  // The rename has happened; a failing folder flush cannot undo it.
  target.folder->Sync();
  return true;
}

}  // namespace deltaup
