#include "tools/patcher_inspector.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <memory>
#include <ostream>
#include <vector>

#include "tools/patcher_inspection.h"
#include "tools/record_verifier.h"

namespace deltaup {

namespace {

std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

// The folder chooser of the patcher accepts only a folder with the base file.
bool CheckBaseFile(Env& env, const std::string& old_dir, const std::string& base_file,
                   std::ostream& out) {
  std::string path = old_dir + "/" + base_file;
  std::unique_ptr<SequentialFile> file;
  if (!base_file.empty() && g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR) &&
      env.NewSequentialFile(path, &file).ok())
    return true;
  out << "base file " << base_file << " is missing from " << old_dir
      << ": the patcher would not accept it as an install folder\n";
  return false;
}

// Returns the paths of the records that are not consistent with old_dir.
std::vector<std::string> VerifyRecords(Env& env, const PatcherInspection& inspection,
                                       const std::string& old_dir, const std::string& scratch,
                                       std::ostream& out) {
  std::vector<std::string> inconsistent;
  for (const InspectedRecord& entry : inspection.records) {
    std::vector<std::string> problems =
        VerifyRecord(env, old_dir, entry.record, scratch + "/record.delta");
    out << (problems.empty() ? "ok" : "FAILED") << "\t" << entry.name << "\t"
        << entry.record.path();
    if (!problems.empty()) out << "\t" << Joined(problems);
    out << "\n";
    if (!problems.empty()) inconsistent.push_back(entry.record.path());
  }
  return inconsistent;
}

int Verify(Env& env, const PatcherInspection& inspection, const std::string& old_dir,
           std::ostream& out, std::ostream& err) {
  out << "verify against " << old_dir << ":\n";
  bool base_file_found = CheckBaseFile(env, old_dir, inspection.base_file, out);
  GError* error = nullptr;
  gchar* scratch = g_dir_make_tmp("deltaup-inspect-XXXXXX", &error);
  if (scratch == nullptr) {
    err << "deltaup inspect: cannot create a scratch folder: " << error->message << "\n";
    g_error_free(error);
    return 1;
  }
  std::vector<std::string> inconsistent =
      VerifyRecords(env, inspection, old_dir, scratch, out);
  g_rmdir(scratch);
  g_free(scratch);
  size_t total = inspection.records.size();
  if (inconsistent.empty() && base_file_found) {
    out << "consistent: all " << total << " records match " << old_dir << "\n";
    return 0;
  }
  out << "inconsistent: " << inconsistent.size() << " of " << total << " records";
  const char* separator = ": ";
  for (const std::string& path : inconsistent) {
    out << separator << path;
    separator = ", ";
  }
  if (!base_file_found) out << "; the base file is missing";
  out << "\n";
  return 1;
}

}  // namespace

int InspectPatcherFile(Env& env, const std::string& path, const std::string& old_dir,
                       std::ostream& out, std::ostream& err) {
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  Status mapped = env.MapFileReadOnly(path, &data, &size);
  if (!mapped.ok()) {
    err << "deltaup inspect: " << path << ": " << env.ErrorText(mapped.system_code()) << "\n";
    return 1;
  }
  PatcherInspection inspection = InspectPatcher({data, static_cast<size_t>(size)});
  PrintInspection(out, inspection);
  int status = inspection.problems.empty() ? 0 : 1;
  if (!old_dir.empty() && !inspection.records.empty() && Verify(env, inspection, old_dir, out, err) != 0)
    status = 1;
  return status;
}

}  // namespace deltaup
