#include "tools/patcher_inspector.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <memory>
#include <ostream>
#include <vector>

#include "tools/json_writer.h"
#include "tools/patcher_inspection.h"
#include "tools/record_verifier.h"

namespace deltaup {

namespace {

struct VerifiedRecord {
  const InspectedRecord* entry;
  std::vector<std::string> problems;  // none when it would apply
};

struct Verification {
  bool base_file_found = false;
  std::vector<VerifiedRecord> records;
  std::vector<VerifiedEntry> entries;
  std::string error;  // the check could not be made
  bool Consistent() const {
    if (!error.empty() || !base_file_found) return false;
    for (const VerifiedRecord& record : records)
      if (!record.problems.empty()) return false;
    for (const VerifiedEntry& entry : entries)
      if (!entry.problems.empty()) return false;
    return true;
  }
};

std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

// The folder chooser of the patcher accepts only a folder with the base file.
bool HasBaseFile(Env& env, const std::string& old_dir, const std::string& base_file) {
  std::string path = old_dir + "/" + base_file;
  std::unique_ptr<SequentialFile> file;
  return !base_file.empty() && g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR) &&
         env.NewSequentialFile(path, &file).ok();
}

Verification Verify(Env& env, const PatcherInspection& inspection, const std::string& old_dir) {
  Verification verification;
  verification.base_file_found = HasBaseFile(env, old_dir, inspection.base_file);
  GError* error = nullptr;
  gchar* scratch = g_dir_make_tmp("deltaup-inspect-XXXXXX", &error);
  if (scratch == nullptr) {
    verification.error = std::string("cannot create a scratch folder: ") + error->message;
    g_error_free(error);
    return verification;
  }
  for (const InspectedRecord& entry : inspection.records)
    verification.records.push_back(
        {&entry, VerifyRecord(env, old_dir, entry.record, std::string(scratch) + "/record.delta")});
  verification.entries =
      VerifyReleaseEntries(env, old_dir, inspection, std::string(scratch) + "/entry.delta");
  g_rmdir(scratch);
  g_free(scratch);
  return verification;
}

// ": a, b" after a count; nothing when there are none.
void PrintPaths(std::ostream& out, const std::vector<std::string>& paths) {
  const char* separator = ": ";
  for (const std::string& path : paths) {
    out << separator << path;
    separator = ", ";
  }
}

void PrintVerification(const PatcherInspection& inspection, const std::string& old_dir,
                       const Verification& verification, std::ostream& out) {
  out << "verify against " << old_dir << ":\n";
  if (!verification.base_file_found)
    out << "base file " << inspection.base_file << " is missing from " << old_dir
        << ": the patcher would not accept it as an install folder\n";
  std::vector<std::string> inconsistent;
  for (const VerifiedRecord& verified : verification.records) {
    const bool ok = verified.problems.empty();
    out << (ok ? "ok" : "FAILED") << "\t" << verified.entry->name << "\t"
        << verified.entry->record.path();
    if (!ok) out << "\t" << Joined(verified.problems);
    out << "\n";
    if (!ok) inconsistent.push_back(verified.entry->record.path());
  }
  std::vector<std::string> inconsistent_entries;
  for (const VerifiedEntry& verified : verification.entries) {
    const bool ok = verified.problems.empty();
    out << (ok ? "ok" : "FAILED") << "\t" << verified.type << " " << verified.resource << "\t"
        << verified.path;
    if (!ok) out << "\t" << Joined(verified.problems);
    out << "\n";
    if (!ok) inconsistent_entries.push_back(verified.path);
  }
  const size_t total = inspection.records.size();
  const size_t entries = verification.entries.size();
  const std::string other = entries == 0 ? "" : " and " + std::to_string(entries) + " other entries";
  if (verification.Consistent()) {
    out << "consistent: all " << total << " records" << other << " match " << old_dir << "\n";
    return;
  }
  out << "inconsistent: " << inconsistent.size() << " of " << total << " records";
  PrintPaths(out, inconsistent);
  if (!inconsistent_entries.empty()) {
    out << "; " << inconsistent_entries.size() << " of " << entries << " other entries";
    PrintPaths(out, inconsistent_entries);
  }
  if (!verification.base_file_found) out << "; the base file is missing";
  out << "\n";
}

void WriteRecordsJson(JsonWriter& json, const PatcherInspection& inspection) {
  json.BeginArray("records");
  for (const InspectedRecord& entry : inspection.records) {
    const PatchRecord& record = entry.record;
    json.BeginObject()
        .String("resource", entry.name)
        .String("path", record.path())
        .Number("old_size", record.oldSize())
        .Number("new_size", record.newSize())
        .String("old_crc", CrcHex(record.oldCrc()))
        .Number("delta_length", record.deltaLength())
        .Number("instruction_count", record.instructionCount())
        .EndObject();
  }
  json.EndArray();
}

template <class Entry, class Fields>
void WriteKindJson(JsonWriter& json, const char* key, const std::vector<Named<Entry>>& entries,
                   Fields fields) {
  json.BeginArray(key);
  for (const Named<Entry>& named : entries) {
    json.BeginObject().String("resource", named.resource).String("path", named.entry.path);
    fields(named.entry);
    json.EndObject();
  }
  json.EndArray();
}

void WriteEntriesJson(JsonWriter& json, const PatcherInspection& inspection) {
  json.String("update_mode", UpdateModeText(inspection.update_mode))
      .Bool("has_update_mode", inspection.has_update_mode);
  WriteKindJson(json, "new_files", inspection.new_files, [&](const NewFileEntry& e) {
    json.Number("size", e.size).String("mode", OctalMode(e.mode)).Number("delta_length",
                                                                          e.delta_length);
  });
  WriteKindJson(json, "removed_files", inspection.removed, [&](const RemovedFileEntry& e) {
    json.Number("size", e.size).String("crc", CrcHex(e.crc));
  });
  WriteKindJson(json, "links", inspection.links, [&](const LinkEntry& e) {
    json.String("old_target", e.old_target)
        .String("new_target", e.new_target)
        .Bool("may_leave_tree", (e.flags & LinkEntry::kMayLeaveTree) != 0);
  });
  WriteKindJson(json, "modes", inspection.modes, [&](const ModeEntry& e) {
    json.Number("size", e.size)
        .String("crc", CrcHex(e.crc))
        .String("old_mode", OctalMode(e.old_mode))
        .String("new_mode", OctalMode(e.new_mode));
  });
  WriteKindJson(json, "folders", inspection.folders, [&](const FolderEntry& e) {
    json.String("action", e.action == FolderEntry::kCreate ? "create" : "remove");
  });
}

void WriteVerificationJson(JsonWriter& json, const std::string& old_dir,
                           const Verification& verification) {
  json.BeginObject("verify")
      .String("old_dir", old_dir)
      .Bool("base_file_found", verification.base_file_found)
      .BeginArray("records");
  for (const VerifiedRecord& verified : verification.records)
    json.BeginObject()
        .String("resource", verified.entry->name)
        .String("path", verified.entry->record.path())
        .Bool("ok", verified.problems.empty())
        .Strings("problems", verified.problems)
        .EndObject();
  json.EndArray().BeginArray("entries");
  for (const VerifiedEntry& verified : verification.entries)
    json.BeginObject()
        .String("type", verified.type)
        .String("resource", verified.resource)
        .String("path", verified.path)
        .Bool("ok", verified.problems.empty())
        .Strings("problems", verified.problems)
        .EndObject();
  json.EndArray().Bool("consistent", verification.Consistent()).EndObject();
}

// The fields are documented in the README's "Machine-readable summaries".
std::string InspectionJson(const std::string& path, const PatcherInspection& inspection,
                           const std::string& old_dir, const Verification* verification,
                           bool consistent) {
  JsonWriter json;
  json.BeginObject()
      .String("patcher", path)
      .String("title", inspection.title)
      .String("base_file", inspection.base_file)
      .Number("icon_size", inspection.icon_size);
  WriteRecordsJson(json, inspection);
  WriteEntriesJson(json, inspection);
  json.Strings("problems", inspection.problems);
  if (verification != nullptr) WriteVerificationJson(json, old_dir, *verification);
  return json.Bool("consistent", consistent).EndObject().Text();
}

}  // namespace

int InspectPatcherFile(Env& env, const InspectRequest& request, std::ostream& out,
                       std::ostream& err) {
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  Status mapped = env.MapFileReadOnly(request.path, &data, &size);
  PatcherInspection inspection;
  if (!mapped.ok()) {
    const std::string why = env.ErrorText(mapped.system_code());
    err << request.command << ": " << request.path << ": " << why << "\n";
    inspection.problems.push_back("cannot be read: " + why);
    if (request.json) out << InspectionJson(request.path, inspection, "", nullptr, false);
    return 1;
  }
  inspection = InspectPatcher({data, static_cast<size_t>(size)});
  bool consistent = inspection.problems.empty();
  std::optional<Verification> verification;
  if (!request.old_dir.empty() && (!inspection.records.empty() || inspection.EntryCount() > 0)) {
    verification = Verify(env, inspection, request.old_dir);
    consistent = consistent && verification->Consistent();
    if (!verification->error.empty()) err << request.command << ": " << verification->error << "\n";
  }
  if (request.json) {
    out << InspectionJson(request.path, inspection, request.old_dir,
                          verification ? &*verification : nullptr, consistent);
    return consistent ? 0 : 1;
  }
  PrintInspection(out, inspection);
  if (verification && verification->error.empty())
    PrintVerification(inspection, request.old_dir, *verification, out);
  return consistent ? 0 : 1;
}

}  // namespace deltaup
