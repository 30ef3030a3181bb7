/*
 * Names, creates and clears away the files a run puts in a folder. RunFileName and IsRunFileName
 * must agree on the form of a name, since RemoveRunFiles deletes whatever the second accepts.
 * StageBytes prefers a file without a name and falls back on CreateRunFile.
 */
#include "engine/run_file_names.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace deltaup {
namespace {

constexpr std::string_view kPrefix = ".deltaup-";
constexpr size_t kLetters = 8;

std::string_view Suffix(RunFileKind kind) {
  return kind == RunFileKind::kStagedDelta ? ".delta" : ".new";
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

std::string RunFileName(RunFileKind kind, int process_id, uint64_t random) {
  std::string name(kPrefix);
  // Unsigned, because a minus sign would fail the digits check in IsRunFileName.
  name += std::to_string(static_cast<unsigned>(process_id));
  name += '-';
  for (size_t i = 0; i < kLetters; ++i) {
    // Base 26 digits, lowest first: 27 gives "bbaaaaaa".
    name += static_cast<char>('a' + random % 26);
    random /= 26;
  }
  name += Suffix(kind);
  return name;
}

bool IsRunFileName(std::string_view name) {
  if (name.substr(0, kPrefix.size()) != kPrefix) return false;
  name.remove_prefix(kPrefix.size());
  const size_t digits = std::find_if_not(name.begin(), name.end(), IsDigit) -
                        name.begin();
  // The size is tested before name[digits] is read, as the digits may run to the end.
  if (digits == 0 || digits >= name.size() || name[digits] != '-') {
    return false;
  }
  name.remove_prefix(digits + 1);
  if (name.size() < kLetters ||
      !std::all_of(name.begin(), name.begin() + kLetters, IsLetter)) {
    return false;
  }
  name.remove_prefix(kLetters);
  return name == Suffix(RunFileKind::kStagedDelta) ||
         name == Suffix(RunFileKind::kNewVersion);
}

bool StageBytes(Env& env, Folder& folder, const uint8_t* bytes, size_t size,
                std::string* name, std::unique_ptr<OpenFile>* file) {
  // An empty name tells the caller, and the cleanup below, that the file has no name to delete.
  name->clear();
  const Status unnamed = folder.CreateUnnamed(file);
  // Only a file system without unnamed files gets a named one; a full or
  // broken disk fails the staging as it would fail the named file.
  if (!unnamed.ok() && (unnamed.code() != Status::kOther ||
                        !CreateRunFile(env, folder, RunFileKind::kStagedDelta, name, file))) {
    return false;
  }
  if ((*file)->Append(bytes, size).ok()) return true;
  file->reset();
  if (!name->empty()) folder.Delete(*name);
  return false;
}

// The process id in a name is not compared, so files of other runs go too.
void RemoveRunFiles(Folder& folder) {
  std::vector<std::string> names;
  if (!folder.List(&names).ok()) return;
  for (const std::string& name : names) {
    if (IsRunFileName(name)) folder.Delete(name);
  }
}

// After false, *name still holds the last name tried, which may be another process's file, so it
// must not be deleted.
bool CreateRunFile(Env& env, Folder& folder, RunFileKind kind,
                   std::string* name, std::unique_ptr<OpenFile>* file) {
  // Names taken by another process between our choice and our create are
  // tried again with new letters; anything else fails at once.
  constexpr int kCreateAttempts = 8;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    *name = RunFileName(kind, env.ProcessId(), env.RandomNumber());
    const Status created = folder.CreateNew(*name, file);
    if (created.ok()) return true;
    if (created.code() != Status::kExists) return false;
  }
  return false;
}

}  // namespace deltaup
