/*
 * Runs an inspection from a request: maps the patcher, inspects its bytes and, when an old folder
 * is given, tries the records against the files in it. Verify gathers the results in a
 * Verification, which is then written either as text lines or as part of one JSON object. The exit
 * status comes from the patcher's own problems and the verification together. Verified records
 * point into the inspection, so that must stay unchanged while they are in use.
 */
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

// The pointer leads into inspection.records; adding to or moving that vector would leave it
// dangling.
struct VerifiedRecord {
  const InspectedRecord* entry;
  std::vector<std::string> problems;  // none when it would apply
};

struct Verification {
  bool base_file_found = false;
  std::vector<VerifiedRecord> records;
  std::string error;  // the check could not be made
  // A failed check, a missing base file or one record with a problem each make this false. With
  // the base file found and no records it is true.
  bool Consistent() const {
    if (!error.empty() || !base_file_found) return false;
    for (const VerifiedRecord& record : records)
      if (!record.problems.empty()) return false;
    return true;
  }
};

// Puts "; " between parts and nothing before the first: "a" and "b" give "a; b", an empty list
// gives "".
std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

// The folder chooser of the patcher accepts only a folder with the base file.
bool HasBaseFile(Env& env, const std::string& old_dir, const std::string& base_file) {
  std::string path = old_dir + "/" + base_file;
  std::unique_ptr<SequentialFile> file;
  // An empty name is ruled out first, as the path would then be just the folder with a slash.
  // Opening the file as well as testing its kind catches one that exists but cannot be read.
  return !base_file.empty() && g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR) &&
         env.NewSequentialFile(path, &file).ok();
}

// The base file is looked for before the scratch folder is made, so that answer is kept even when
// the folder cannot be created and no record is tried.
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
  g_rmdir(scratch);
  g_free(scratch);
  return verification;
}

void PrintVerification(const PatcherInspection& inspection, const std::string& old_dir,
                       const Verification& verification, std::ostream& out) {
  out << "verify against " << old_dir << ":\n";
  if (!verification.base_file_found)
    out << "base file " << inspection.base_file << " is missing from " << old_dir
        << ": the patcher would not accept it as an install folder\n";
  // Collects the paths of failed records for the closing line, which repeats them after the row of
  // each record.
  std::vector<std::string> inconsistent;
  for (const VerifiedRecord& verified : verification.records) {
    const bool ok = verified.problems.empty();
    out << (ok ? "ok" : "FAILED") << "\t" << verified.entry->name << "\t"
        << verified.entry->record.path();
    if (!ok) out << "\t" << Joined(verified.problems);
    out << "\n";
    if (!ok) inconsistent.push_back(verified.entry->record.path());
  }
  const size_t total = inspection.records.size();
  if (verification.Consistent()) {
    out << "consistent: all " << total << " records match " << old_dir << "\n";
    return;
  }
  // This branch is also reached when every record matches but the base file is missing; with two
  // records it then reads "inconsistent: 0 of 2 records; the base file is missing".
  out << "inconsistent: " << inconsistent.size() << " of " << total << " records";
  // Starts as ": " and turns into ", " after the first path, so with no paths neither is written.
  const char* separator = ": ";
  for (const std::string& path : inconsistent) {
    out << separator << path;
    separator = ", ";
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
  json.Strings("problems", inspection.problems);
  // The "verify" object is left out altogether when nothing was verified, so its absence differs
  // from a failed check, which has the object with "consistent" false.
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
  // The message goes to err in either mode. A JSON run still gets a complete summary on out, with
  // empty texts and this one problem, so its reader has something to parse.
  if (!mapped.ok()) {
    const std::string why = env.ErrorText(mapped.system_code());
    err << request.command << ": " << request.path << ": " << why << "\n";
    inspection.problems.push_back("cannot be read: " + why);
    if (request.json) out << InspectionJson(request.path, inspection, "", nullptr, false);
    return 1;
  }
  // The records point into the mapped bytes, so the mapping has to stay in place until the output
  // is done.
  inspection = InspectPatcher({data, static_cast<size_t>(size)});
  bool consistent = inspection.problems.empty();
  std::optional<Verification> verification;
  // Without records there is nothing to compare, and the old folder is then not looked at, not
  // even for the base file.
  if (!request.old_dir.empty() && !inspection.records.empty()) {
    verification = Verify(env, inspection, request.old_dir);
    // Verification can only take consistency away: problems in the patcher itself keep the result
    // at 1 even if every record matches the folder.
    consistent = consistent && verification->Consistent();
    if (!verification->error.empty()) err << request.command << ": " << verification->error << "\n";
  }
  if (request.json) {
    out << InspectionJson(request.path, inspection, request.old_dir,
                          verification ? &*verification : nullptr, consistent);
    return consistent ? 0 : 1;
  }
  PrintInspection(out, inspection);
  // When the check could not be made its error is already on err, and a list of records would be
  // empty, so the text part is skipped.
  if (verification && verification->error.empty())
    PrintVerification(inspection, request.old_dir, *verification, out);
  return consistent ? 0 : 1;
}

}  // namespace deltaup
