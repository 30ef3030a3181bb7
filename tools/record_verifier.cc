/*
 * Compares what a patcher carries with the product folder it is meant for and describes each
 * mismatch in a sentence. VerifyRecord handles a single patch record; VerifyReleaseEntries goes
 * through new files, removed files, links, modes and folders. Both find installed files through
 * Env::LocateFile, where more than one match is a problem of its own. Deltas are written to a
 * scratch path, read by the delta driver and then checked by a callback that suits the record or
 * entry. The checks add to a list of problems, and an empty list means that none was found.
 */
#include "tools/record_verifier.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

#include "delta/delta_file.h"
#include "engine/file_crc.h"
#include "tools/console.h"
#include "tools/patcher_inspection.h"

namespace deltaup {

namespace {

// The driver's lines as one: "XDelta: a" and "XDelta: b" give "XDelta: a; XDelta: b".
std::string OneLine(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // The search resumes where the newline was, now a ";", so it moves on to the next one. Trailing
  // newlines are gone by then, which keeps a "; " from ending the text.
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at))
    text.replace(at, 1, "; ");
  return text;
}

// A file that cannot be located ends the check, as there is nothing to measure. Size and CRC-32
// are then judged separately, so a file that differs in both gives two problems.
void CheckInstalledFile(Env& env, const std::string& old_dir, const PatchRecord& record,
                        std::vector<std::string>* problems) {
  std::string relative = record.path();
  std::replace(relative.begin(), relative.end(), '\\', '/');
  std::string installed;
  Status located = env.LocateFile(old_dir, relative, &installed);
  if (located.code() == Status::kAmbiguous) {
    problems->push_back("more than one file matches without regard to case");
    return;
  }
  if (!located.ok()) {
    problems->push_back("missing from the folder");
    return;
  }
  uint64_t size = 0;
  // A failed size query adds nothing here; the CRC step below reads the file itself and reports
  // when it cannot.
  if (env.GetFileSize(installed, &size).ok() && size != record.oldSize())
    problems->push_back("installed file has " + std::to_string(size) +
                        " bytes, the record expects " + std::to_string(record.oldSize()));
  uint32_t crc = 0;
  if (!ComputeFileCrc(env, installed, &crc)) {
    problems->push_back("installed file cannot be read");
  } else if (crc != record.oldCrc()) {
    problems->push_back("installed file has CRC-32 " + CrcHex(crc) + ", the record expects " +
                        CrcHex(record.oldCrc()));
  }
}

// Checks of a delta that the driver read without a message.
void CheckControl(const delta::DeltaPatch& patch, const PatchRecord& record,
                  std::vector<std::string>* problems) {
  const XdeltaControl& control = *patch.control;
  if (patch.flags & delta::kNoVerifyFlag)
    problems->push_back("the delta asks not to verify what it builds");
  if (control.to_len != record.newSize())
    problems->push_back("the delta builds " + std::to_string(control.to_len) +
                        " bytes, newSize is " + std::to_string(record.newSize()));
  if (control.inst_len != record.instructionCount())
    problems->push_back("the delta has " + std::to_string(control.inst_len) +
                        " instructions, instructionCount is " +
                        std::to_string(record.instructionCount()));
  // A gzip installed file is expanded before the delta is applied, so its
  // source length is not the file's size.
  bool expanded_source = (patch.flags & delta::kFromCompressedFlag) != 0;
  // Without a source in the delta there is no expected length to compare.
  if (patch.from_source != nullptr && !expanded_source &&
      patch.from_source->len != record.oldSize())
    problems->push_back("the delta expects a " + std::to_string(patch.from_source->len) +
                        "-byte old file, oldSize is " + std::to_string(record.oldSize()));
}

// Reads the delta back as the patcher's driver would, then checks it.
void CheckDelta(Env& env, const uint8_t* delta, uint32_t length, const std::string& scratch_path,
                const std::function<void(const delta::DeltaPatch&)>& CheckControl,
                std::vector<std::string>* problems) {
  // The driver reads from a path, so the bytes held in memory go to a file first. Each step runs
  // only if the one before succeeded, and staged keeps the first failure.
  std::unique_ptr<WritableFile> file;
  Status staged = env.NewWritableFile(scratch_path, &file);
  if (staged.ok()) staged = file->Append(delta, length);
  if (staged.ok()) staged = file->Close();
  if (!staged.ok()) {
    problems->push_back("cannot stage the delta at " + scratch_path + ": " +
                        env.ErrorText(staged.system_code()));
    // A failed write may have left part of the file behind.
    env.DeleteFile(scratch_path);
    return;
  }
  delta::DeltaPatch* patch = nullptr;
  bool captured = false;
  // Each delta is read afresh, in a context of its own.
  deltaup::delta::ApplyContext context;
  // The driver tells its troubles on standard error. Any output counts as a problem, even when a
  // patch is returned.
  std::string messages = CaptureStandardError(
      [&] { patch = delta::ReadDeltaPatch(&context, scratch_path.c_str()); }, &captured);
  if (!captured) problems->push_back("the delta driver's messages could not be captured");
  if (!messages.empty()) problems->push_back("reading the delta printed: " + OneLine(messages));
  if (patch == nullptr) {
    problems->push_back("the delta cannot be read");
  } else {
    // The callback runs only for a delta that could be read, and the patch is freed right after,
    // so it must not keep a reference to it.
    CheckControl(*patch);
    // The handle is reached through the patch, so it has to be released and freed before the patch
    // is.
    delta::ReleaseReadHandle(patch->delta_in);
    delta::FreeHandle(patch->delta_in);
    delta::FreeDeltaPatch(patch);
  }
  // Reached whether or not the delta could be read, which leaves the path free for the next one.
  env.DeleteFile(scratch_path);
}

}  // namespace

std::vector<std::string> VerifyRecord(Env& env, const std::string& old_dir,
                                      const PatchRecord& record, const std::string& scratch_path) {
  std::vector<std::string> problems;
  // A faulty record ends the verification here, because the checks below rely on its path, sizes
  // and delta.
  std::string fault = FindRecordFault(record);
  if (!fault.empty()) {
    problems.push_back(fault);
    return problems;
  }
  CheckInstalledFile(env, old_dir, record, &problems);
  CheckDelta(
      env, record.delta(), record.deltaLength(), scratch_path,
      [&](const delta::DeltaPatch& patch) { CheckControl(patch, record, &problems); }, &problems);
  return problems;
}

namespace {

namespace fs = std::filesystem;

// What is at an entry's path below old_dir, found as the patcher finds it.
struct Place {
  // Not set together with ambiguous; when both are false, nothing was found at the path.
  bool found = false;
  bool ambiguous = false;
  fs::path path;
  fs::file_status status;
};

Place FindPlace(Env& env, const std::string& old_dir, const std::string& entry_path) {
  std::string relative = entry_path;
  std::replace(relative.begin(), relative.end(), '\\', '/');
  std::string found;
  Status located = env.LocateFile(old_dir, relative, &found);
  Place place;
  place.ambiguous = located.code() == Status::kAmbiguous;
  // The path and status stay unset here, so callers look at found before using them.
  if (!located.ok()) return place;
  std::error_code error;
  place.path = found;
  // Taken without following links: a dangling link still occupies its place, and a link to a file
  // does not pass as a regular file.
  place.status = fs::symlink_status(place.path, error);
  place.found = !error && fs::exists(place.status);
  return place;
}

// Used for whatever is about to be created. Returns true when nothing was reported.
bool CheckEmptyPlace(const Place& place, std::vector<std::string>* problems) {
  if (place.ambiguous) {
    problems->push_back("more than one name matches without regard to case");
  } else if (place.found) {
    problems->push_back("its place is taken");
  }
  return !place.found && !place.ambiguous;
}

// Reports at most one problem, the first that applies. True means that the place holds exactly one
// match, a regular file, so its size and bytes may be read.
bool CheckRegularFile(const Place& place, std::vector<std::string>* problems) {
  if (place.ambiguous) {
    problems->push_back("more than one file matches without regard to case");
  } else if (!place.found) {
    problems->push_back("missing from the folder");
  } else if (!fs::is_regular_file(place.status)) {
    problems->push_back("is not a regular file");
  } else {
    return true;
  }
  return false;
}

void CheckSizeAndCrc(Env& env, const Place& place, uint32_t size, uint32_t crc,
                     std::vector<std::string>* problems) {
  std::error_code error;
  // With the error argument a failure does not throw; it is left to the CRC step to report a file
  // that cannot be read.
  const uint64_t found_size = fs::file_size(place.path, error);
  if (!error && found_size != size)
    problems->push_back("installed file has " + std::to_string(found_size) +
                        " bytes, the entry expects " + std::to_string(size));
  uint32_t found_crc = 0;
  if (!ComputeFileCrc(env, place.path.string(), &found_crc)) {
    problems->push_back("installed file cannot be read");
  } else if (found_crc != crc) {
    problems->push_back("installed file has CRC-32 " + CrcHex(found_crc) +
                        ", the entry expects " + CrcHex(crc));
  }
}

std::vector<std::string> CheckNewFile(Env& env, const std::string& old_dir,
                                      const NewFileEntry& entry, const std::string& scratch) {
  std::vector<std::string> problems;
  // The result is not used: the delta is checked even when the place is taken, so that one run
  // shows both kinds of problem.
  CheckEmptyPlace(FindPlace(env, old_dir, entry.path), &problems);
  CheckDelta(
      env, entry.delta, entry.delta_length, scratch,
      [&](const delta::DeltaPatch& patch) {
        // A new file has no old version to build on, so its delta must not name a source.
        if (patch.from_source != nullptr) problems.push_back("the delta needs a source file");
        if (patch.control->to_len != entry.size)
          problems.push_back("the delta builds " + std::to_string(patch.control->to_len) +
                             " bytes, the entry's size is " + std::to_string(entry.size));
      },
      &problems);
  return problems;
}

std::vector<std::string> CheckRemovedFile(Env& env, const std::string& old_dir,
                                          const RemovedFileEntry& entry) {
  std::vector<std::string> problems;
  Place place = FindPlace(env, old_dir, entry.path);
  // Size and CRC-32 are read only once the place is known to hold a regular file.
  if (CheckRegularFile(place, &problems)) CheckSizeAndCrc(env, place, entry.size, entry.crc, &problems);
  return problems;
}

std::vector<std::string> CheckLink(Env& env, const std::string& old_dir, const LinkEntry& entry) {
  std::vector<std::string> problems;
  Place place = FindPlace(env, old_dir, entry.path);
  // An empty old target marks a link still to be made, whose place must be free. Otherwise the
  // link must exist and point where the entry says.
  if (entry.old_target.empty()) {
    CheckEmptyPlace(place, &problems);
  } else if (!place.found) {
    problems.push_back(place.ambiguous ? "more than one name matches without regard to case"
                                       : "missing from the folder");
  } else if (!fs::is_symlink(place.status)) {
    problems.push_back("is not a symbolic link");
  } else {
    std::error_code error;
    // This is the text stored in the link, not what it resolves to, so "b" and "./b" count as
    // different targets.
    const std::string target = fs::read_symlink(place.path, error).string();
    if (error) {
      problems.push_back("the link cannot be read");
    } else if (target != entry.old_target) {
      problems.push_back("links to \"" + target + "\", the entry expects \"" +
                         entry.old_target + "\"");
    }
  }
  return problems;
}

// The bytes of a file that a record also updates are the record's to check.
std::vector<std::string> CheckMode(Env& env, const std::string& old_dir, const ModeEntry& entry,
                                   const PatcherInspection& inspection) {
  std::vector<std::string> problems;
  Place place = FindPlace(env, old_dir, entry.path);
  if (!CheckRegularFile(place, &problems)) return problems;
  // Paths are compared byte for byte. When a record has the same path, VerifyRecord covers size
  // and CRC-32, and only the mode is left to check here.
  const bool updated = std::any_of(
      inspection.records.begin(), inspection.records.end(),
      [&](const InspectedRecord& r) { return entry.path == r.record.path(); });
  if (!updated) CheckSizeAndCrc(env, place, entry.size, entry.crc, &problems);
  // The library's mask also lets the set-user-ID, set-group-ID and sticky bits through; & 0777
  // drops them, so 04755 compares as 0755.
  const uint32_t mode = static_cast<uint32_t>(place.status.permissions() & fs::perms::mask) & 0777;
  if (mode != entry.old_mode)
    problems.push_back("installed file has mode " + OctalMode(mode) + ", the entry expects " +
                       OctalMode(entry.old_mode));
  return problems;
}

std::vector<std::string> CheckFolder(Env& env, const std::string& old_dir,
                                     const FolderEntry& entry) {
  std::vector<std::string> problems;
  Place place = FindPlace(env, old_dir, entry.path);
  // A folder to be created needs a free place. For any other action it must be there, and a link
  // to a folder is not accepted, since the status describes the link itself.
  if (entry.action == FolderEntry::kCreate) {
    CheckEmptyPlace(place, &problems);
  } else if (!place.found) {
    problems.push_back("missing from the folder");
  } else if (!fs::is_directory(place.status)) {
    problems.push_back("is not a folder");
  }
  return problems;
}

// Runs one check over all entries of a kind. Each entry gets a result in the order given, also
// when its list of problems is empty, so callers can tell a checked entry from an absent one.
template <class Entry, class Check>
void VerifyKind(std::string_view type, const std::vector<Named<Entry>>& entries, Check check,
                std::vector<VerifiedEntry>* verified) {
  for (const Named<Entry>& named : entries)
    verified->push_back({std::string(type), named.resource, named.entry.path, check(named.entry)});
}

}  // namespace

std::vector<VerifiedEntry> VerifyReleaseEntries(Env& env, const std::string& old_dir,
                                                const PatcherInspection& inspection,
                                                const std::string& scratch_path) {
  // The kinds are verified one after another, and so are the new files, which lets them all share
  // scratch_path: each check deletes its staged delta before the next begins.
  std::vector<VerifiedEntry> verified;
  VerifyKind(kNewFileType, inspection.new_files,
             [&](const NewFileEntry& e) { return CheckNewFile(env, old_dir, e, scratch_path); },
             &verified);
  VerifyKind(kRemovedFileType, inspection.removed,
             [&](const RemovedFileEntry& e) { return CheckRemovedFile(env, old_dir, e); },
             &verified);
  VerifyKind(kLinkType, inspection.links,
             [&](const LinkEntry& e) { return CheckLink(env, old_dir, e); }, &verified);
  // Modes alone need the whole inspection, to see which files a record updates as well.
  VerifyKind(kModeType, inspection.modes,
             [&](const ModeEntry& e) { return CheckMode(env, old_dir, e, inspection); },
             &verified);
  VerifyKind(kFolderType, inspection.folders,
             [&](const FolderEntry& e) { return CheckFolder(env, old_dir, e); }, &verified);
  return verified;
}

}  // namespace deltaup
