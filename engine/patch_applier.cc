#include "engine/patch_applier.h"

#include <algorithm>
#include <memory>

#include "delta/delta_summary.h"
#include "engine/file_crc.h"
#include "engine/file_md5.h"

namespace deltaup {

const char kStagingName[] = "Patch.Tmp";

PatchApplier::PatchApplier(Env& env, ProgressSink* sink)
    : PatchApplier(env, sink, LinkedDeltaDriver()) {}

PatchApplier::PatchApplier(Env& env, ProgressSink* sink, DeltaDriver& driver)
    : env_(env), driver_(driver) {
  CurrentSink = sink ? sink : &NullProgress;
  driver_.Init();  // works once per process; a failure shows in Apply
  driver_.SetProgressHook(ForwardOutputProgress);
  // Every new version is synced before it replaces the installed file; made
  // durable while it is written, that sync finds little left.
  driver_.SetDurableOutput(true);
  if (CrcTable == nullptr) BuildCrcTable();
}

bool PatchApplier::ComputeFileCrc(const std::string& name, uint32_t* crc) {
  return deltaup::ComputeFileCrc(env_, name, crc);
}

PatchResult PatchApplier::Apply(const std::string& folder,
                                const PatchRecord& record) {
  if (record.FindProblem() != RecordProblem::kNone) return PatchResult::Failed;
  std::string target;
  if (!HasRoomFor(folder, record)) {
    // A file an earlier run replaced needs no room. It is looked for only
    // here, so that a full disk still costs the usual step no reading.
    return FindInstalled(folder, record, &target) == Installed::kNewVersion
               ? SkipFinished(target)
               : PatchResult::NotEnoughDiskSpace;
  }
  switch (FindInstalled(folder, record, &target)) {
    case Installed::kLink:
      return PatchResult::Failed;
    case Installed::kOther:
      return PatchResult::CrcMismatch;
    case Installed::kNewVersion:
      return SkipFinished(target);
    case Installed::kOldVersion:
      break;
  }
  const std::string new_version = target + ".Patch";
  if (!StageDelta(record)) return PatchResult::Failed;
  // The delta command opens the name for writing as it finds it: whatever
  // is there (a stale new version, a planted link or FIFO) goes first.
  env_.DeleteFile(new_version);
  if (driver_.ApplyDeltaPatch(kStagingName, target.c_str(),
                              new_version.c_str()) != 0) {
    RemoveStagedFiles(new_version);
    return PatchResult::Failed;
  }
  return PutInPlace(target, new_version) ? PatchResult::Updated
                                         : PatchResult::Failed;
}

// Missing, unreadable and ambiguous files are kOther.
PatchApplier::Installed PatchApplier::FindInstalled(const std::string& folder,
                                                    const PatchRecord& record,
                                                    std::string* target) {
  if (!FindTarget(folder, record, target)) return Installed::kOther;
  if (!MayReplace(*target)) return Installed::kLink;
  uint32_t crc = 0;
  if (!ComputeFileCrc(*target, &crc)) return Installed::kOther;
  if (crc == record.oldCrc()) return Installed::kOldVersion;
  return IsNewVersion(*target, record) ? Installed::kNewVersion
                                       : Installed::kOther;
}

// What an interrupted step may have left of its own goes now.
PatchResult PatchApplier::SkipFinished(const std::string& target) {
  RemoveStagedFiles(target + ".Patch");
  return PatchResult::Skipped;
}

// The sum is taken in 32 bits, as the records were made for.
bool PatchApplier::HasRoomFor(const std::string& folder,
                              const PatchRecord& record) {
  uint64_t free_bytes = 0;
  // Without a figure the step goes on: a full disk still fails it safely.
  if (!env_.GetFreeBytes(folder, &free_bytes).ok()) return true;
  const uint32_t needed = record.newSize() + record.deltaLength();
  return free_bytes > needed;
}

// The folder, "/" and the record's path with "/" between components; where
// that name does not exist, its components found without regard to case.
// False when two names differ only in case.
bool PatchApplier::FindTarget(const std::string& folder,
                              const PatchRecord& record, std::string* target) {
  std::string relative = record.path();
  std::replace(relative.begin(), relative.end(), '\\', '/');
  Status located = env_.LocateFile(folder, relative, target);
  if (located.code() == Status::kAmbiguous) return false;
  if (!located.ok()) *target = folder + "/" + relative;
  return true;
}

// An installed file that is itself a symbolic link is left alone: the
// rename would put a plain file in the link's place and leave the file it
// names, which may belong to another install, as it was; patching through
// it would change a file outside the folder. Links among the folders above
// are followed. A missing file goes on to fail its checksum.
bool PatchApplier::MayReplace(const std::string& target) {
  bool is_link = false;
  const Status status = env_.IsSymbolicLink(target, &is_link);
  if (status.code() == Status::kNotFound) return true;
  return status.ok() && !is_link;
}

// A run after an interrupted one meets files it has already replaced. The
// length comes first, so that another file costs no second read.
bool PatchApplier::IsNewVersion(const std::string& target,
                                const PatchRecord& record) {
  uint64_t size = 0;
  if (!env_.GetFileSize(target, &size).ok() || size != record.newSize()) {
    return false;
  }
  DeltaSummary summary;
  if (!read_delta_summary(record.delta(), record.deltaLength(), &summary) ||
      summary.to_len != record.newSize()) {
    return false;
  }
  Md5Digest digest;
  return deltaup::ComputeFileMd5(env_, target, &digest) &&
         std::equal(digest.begin(), digest.end(), summary.to_md5);
}

bool PatchApplier::StageDelta(const PatchRecord& record) {
  // Only a regular file of its own is written; a link or FIFO left at the
  // name is removed, not followed.
  env_.DeleteFile(kStagingName);
  std::unique_ptr<WritableFile> file;
  if (!env_.NewWritableFile(kStagingName, &file).ok()) return false;
  Status written = file->Append(record.delta(), record.deltaLength());
  Status closed = file->Close();
  if (written.ok() && closed.ok()) return true;
  env_.DeleteFile(kStagingName);
  return false;
}

bool PatchApplier::PutInPlace(const std::string& target,
                              const std::string& new_version) {
  bool read_only = false;
  if (env_.IsReadOnly(target, &read_only).ok() && read_only) {
    env_.ClearReadOnly(target);
  }
  Status moved = env_.ReplaceFile(new_version, target);
  // The printer reads the last system error: make it the move's.
  env_.SetLastSystemError(moved.system_code());
  driver_.PrintLastSystemError();
  RemoveStagedFiles(new_version);
  return moved.ok();
}

void PatchApplier::RemoveStagedFiles(const std::string& new_version) {
  env_.DeleteFile(new_version);
  env_.DeleteFile(kStagingName);
}

}  // namespace deltaup
