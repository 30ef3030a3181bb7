/*
 * Builds a patcher from an old and a new product tree, or lists what one would carry. MakePatcher
 * picks the output streams and MakeOrList runs the steps: compare the trees, plan entries and
 * records, check the inputs, then list the plan or make the deltas and write the file. Refusals
 * are gathered before any delta is started, and the output is written only after every record
 * succeeded. MakeSummary is filled along the way and becomes the JSON summary, also when the run
 * fails.
 */
#include "tools/patcher_maker.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <optional>

#include <glib.h>
#include <glib/gstdio.h>

#include <ostream>
#include <streambuf>
#include <vector>

#include "shell/payload_writer.h"
#include "shell/resource_store.h"
#include "tools/atomic_output.h"
#include "tools/default_icon.h"
#include "tools/file_reading.h"
#include "tools/json_writer.h"
#include "tools/make_progress.h"
#include "tools/pe_image.h"
#include "tools/pe_patcher_resources.h"
#include "tools/patcher_inspection.h"
#include "tools/record_naming.h"
#include "tools/release_entry_plan.h"

namespace deltaup {

namespace {

constexpr int kExecutableMode = 0755;

// An empty list prints nothing, not even a heading. Paths are shown in the form RecordPathOf gives
// them, as the records and the JSON summary have them.
void PrintList(std::ostream& out, const std::vector<std::string>& paths, const char* what) {
  if (paths.empty()) return;
  out << paths.size() << (paths.size() == 1 ? " file " : " files ") << what << ":\n";
  for (const std::string& path : paths) out << "  " << RecordPathOf(path) << "\n";
}

// Only a count of exactly 1 takes the singular, so 0 gives "0 records".
std::string Counted(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// An empty target marks the side on which the link does not exist: no old target means a new link,
// no new target a removed one. With both set the target changed, as in "l -> b (was -> a)".
std::string DescribeLink(const LinkEntry& link) {
  if (link.old_target.empty()) return link.path + " -> " + link.new_target + " (new)";
  if (link.new_target.empty()) return link.path + " (removed; was -> " + link.old_target + ")";
  return link.path + " -> " + link.new_target + " (was -> " + link.old_target + ")";
}

// The entries that need no delta, each kind with its count.
void PrintEntries(std::ostream& out, const ReleaseEntries& entries) {
  if (!entries.links.empty()) {
    out << Counted(entries.links.size(), "symbolic link", "symbolic links")
        << " made, changed or removed:\n";
    for (const auto& link : entries.links) out << "  " << DescribeLink(link.entry) << "\n";
  }
  if (!entries.modes.empty()) {
    out << Counted(entries.modes.size(), "file", "files") << " with new permissions only:\n";
    for (const auto& mode : entries.modes)
      out << "  " << mode.entry.path << " " << OctalMode(mode.entry.old_mode) << " -> "
          << OctalMode(mode.entry.new_mode) << "\n";
  }
  // Created and removed folders share one list, so the created ones are counted first and the rest
  // are the removed ones: 3 folders with 1 created give "1 empty folder made" and "2 folders
  // removed".
  size_t created = 0;
  for (const auto& folder : entries.folders) created += folder.entry.action == FolderEntry::kCreate;
  if (created > 0) out << Counted(created, "empty folder", "empty folders") << " made:\n";
  for (const auto& folder : entries.folders)
    if (folder.entry.action == FolderEntry::kCreate) out << "  " << folder.entry.path << "\n";
  if (created < entries.folders.size())
    out << Counted(entries.folders.size() - created, "folder", "folders") << " removed:\n";
  for (const auto& folder : entries.folders)
    if (folder.entry.action == FolderEntry::kRemove) out << "  " << folder.entry.path << "\n";
}

// Unchanged files are many and rarely of interest: listed only when asked.
void PrintTreeChanges(std::ostream& out, const TreeComparison& comparison,
                      const ReleaseEntries& entries, const MakeOptions& options) {
  const Verbosity verbosity = options.verbosity;
  // The added and removed lists are printed at this verbosity or any other; a quiet run is
  // silenced by the stream it is given, not here.
  PrintList(out, comparison.added, "only in the new tree, carried as new files");
  PrintList(out, comparison.removed,
            options.request.keep_removed ? "only in the old tree, left in place (--keep-removed)"
                                         : "only in the old tree, removed by the patcher");
  PrintEntries(out, entries);
  const size_t unchanged = comparison.unchanged.size();
  if (verbosity == Verbosity::kVerbose)
    PrintList(out, comparison.unchanged, "unchanged");
  else if (unchanged > 0)
    out << unchanged << (unchanged == 1 ? " file" : " files") << " unchanged\n";
  out << comparison.changed.size() << (comparison.changed.size() == 1 ? " file" : " files")
      << " changed, one record each\n";
}

// Beside the tool in a build tree; where the install puts it otherwise.
std::string PatcherPath(Env& env, const MakeOptions& options) {
  // A path given in the options wins without any test here; LoadPatcher finds out whether it
  // exists.
  if (!options.patcher.empty()) return options.patcher;
  std::string tool;
  if (!env.GetExecutablePath(&tool).ok()) return "deltaup-patcher";
  gchar* folder = g_path_get_dirname(tool.c_str());
  std::string beside = std::string(folder) + "/deltaup-patcher";
  std::string installed = std::string(folder) + "/" DELTAUP_PATCHER_FROM_BIN "/deltaup-patcher";
  g_free(folder);
  // The installed place is used only when it has the file and the tool's own folder does not. If
  // neither has it, the path beside the tool is returned, and that is the one LoadPatcher's
  // message names.
  return env.FileExists(beside) || !env.FileExists(installed) ? beside : installed;
}

// The patcher executable, mapped for the rest of the process.
std::string LoadPatcher(Env& env, const std::string& path, ByteSpan* image) {
  // Tested apart from the mapping so that a patcher not built yet gets advice instead of a system
  // error.
  if (!env.FileExists(path))
    return path + ": the patcher executable does not exist; build deltaup-patcher or name "
                  "one with --patcher PATH";
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  Status mapped = env.MapFileReadOnly(path, &data, &size);
  if (!mapped.ok()) return path + ": cannot be read: " + env.ErrorText(mapped.system_code());
  if (size == 0) return path + ": the patcher executable is empty";
  *image = {data, static_cast<size_t>(size)};
  // Anything but kNoPayload is refused, a damaged payload included: the executable to start from
  // must have nothing appended.
  if (ResourceStore::Parse(*image).status() != PayloadStatus::kNoPayload)
    return path + ": already carries resources; give the plain deltaup-patcher";
  // A Windows executable keeps its resources inside its own structure, where the test above does
  // not look, so they are read and searched separately. A fault in the image or its resources is
  // also a refusal.
  if (LooksLikePeFile(*image)) {
    PeImage pe;
    std::vector<PeResource> existing;
    std::string fault = ParsePeImage(*image, &pe);
    if (fault.empty()) fault = ReadPeResources(*image, pe, &existing);
    if (!fault.empty()) return path + ": " + fault;
    if (HasPatchResources(existing))
      return path + ": already carries patch resources; give the plain deltaup-patcher.exe";
  }
  return "";
}

// Returns "" on success. An empty path selects the built-in icon, which is copied so that the
// caller owns the bytes either way and can move them into the resources.
std::string LoadIcon(Env& env, const std::string& path, std::vector<uint8_t>* png) {
  if (path.empty()) {
    png->assign(kDefaultIconPng, kDefaultIconPng + kDefaultIconPngSize);
    return "";
  }
  Status read = ReadWholeFile(env, path, png);
  if (!read.ok()) return path + ": cannot be read: " + env.ErrorText(read.system_code());
  // The content decides, not the file name, and it is the test the inspection applies to a
  // patcher's icon.
  if (!LooksLikePng(png->data(), png->size())) return path + ": the icon is not a PNG image";
  return "";
}

// Ends the text with CR LF, the CR being where TextLineOf stops reading: "Demo" is stored as 6
// bytes and read back as 4 characters.
std::vector<uint8_t> TextResource(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back('\r');
  bytes.push_back('\n');
  return bytes;
}

// What a record carries, for the listing of a dry run and the summary.
struct CarriedRecord {
  bool is_new_file = false;
  uint32_t mode = 0;  // a new file's
  std::string path;
  std::string resource;
  uint64_t old_size = 0;
  uint64_t new_size = 0;
  uint32_t delta_length = 0;  // 0 in a dry run: no delta is made
};

struct MadeRecords {
  std::vector<PayloadResource> resources;
  std::vector<CarriedRecord> carried;
  uint64_t delta_bytes = 0;
  std::string error;
};

// Everything the JSON summary tells, gathered while make runs.
struct MakeSummary {
  // Both pointers lead to locals of MakeOrList and must be set before WritePatcher, ListDryRun or
  // MakeSummaryJson dereferences them.
  const TreeComparison* comparison = nullptr;
  const ReleaseEntries* entries = nullptr;
  std::vector<CarriedRecord> records;
  std::vector<std::string> errors;
  uint64_t delta_bytes = 0;
  uint64_t output_size = 0;
  bool written = false;
};

// Keeps a finished record, or its failure when it is the first; after a
// failure nothing more is kept.
void TakeRecord(const RecordJob& job, size_t number, MadeRecord record, MakeProgress* progress,
                MadeRecords* made) {
  // Called in plan order, which makes the first error seen here the first in the plan, whichever
  // process ended first. Records kept before it stay in made and still show in the summary.
  if (!made->error.empty()) return;
  if (!record.error.empty()) {
    made->error = record.error;
    return;
  }
  progress->Finished(number, job.record_path, job.resource_name, job.old_size, job.new_size,
                     record.delta_length);
  made->delta_bytes += record.delta_length;
  made->carried.push_back({job.is_new_file, job.mode, job.record_path, job.resource_name,
                           job.old_size, job.new_size, record.delta_length});
  // The bytes are moved out last; the steps above need just the length. The resource type is what
  // tells a new file from a patch record in the patcher.
  made->resources.push_back({std::string(job.is_new_file ? kNewFileType : kPatchType),
                             job.resource_name, std::move(record.bytes)});
}

// The largest files first, so that no long delta is left to run alone at
// the end while the other processors idle.
std::vector<size_t> StartOrder(const std::vector<RecordJob>& jobs) {
  std::vector<size_t> order(jobs.size());
  std::iota(order.begin(), order.end(), 0);
  // The weight is old size plus new size. The sort is stable, so equal jobs keep the plan's order:
  // weights 22, 50, 22 give the order 1, 0, 2.
  std::stable_sort(order.begin(), order.end(), [&jobs](size_t a, size_t b) {
    return jobs[a].old_size + jobs[a].new_size > jobs[b].old_size + jobs[b].new_size;
  });
  return order;
}

// Deltas are generated in up to `jobs` processes at once, largest first; a
// process that is done makes room for the next whatever the others do.
// Records are reported and kept in the plan's order and the first failure in
// that order is the one told, so the output is the same whatever the number
// of jobs: after a failure only the records before it in the plan are still
// started, and what was started is finished.
MadeRecords MakeAllRecords(Env& env, const MakePlan& plan, const std::string& work_dir, size_t jobs,
                           delta::DeltaJobs* deltas, MakeProgress* progress) {
  const size_t count = plan.jobs.size();
  const std::vector<size_t> order = StartOrder(plan.jobs);
  // Sized once and never grown, because pointers to elements are handed to WaitForAnyRecord below.
  std::vector<PendingRecord> pending(count);
  std::vector<std::optional<MadeRecord>> finished(count);
  std::vector<size_t> running;
  size_t started = 0;  // of order
  size_t kept = 0;
  // The lowest plan index that has failed; count, which no index reaches, means none has.
  size_t first_failed = count;
  MadeRecords made;
  // Each round fills the free places, hands on what is ready, then waits for one process. Example
  // with 4 records, 2 jobs and the order 2, 0, 3, 1: records 2 and 0 start; if 2 fails, 3 is
  // skipped but 1 still runs, since it comes before 2 in the plan and may hold an earlier failure.
  for (;;) {
    // A job count of 0 is treated as 1; otherwise nothing would start and the loop would end with
    // no record made.
    for (; started < count && running.size() < std::max<size_t>(jobs, 1); ++started) {
      size_t index = order[started];
      if (index > first_failed) continue;
      // The number here is the place in the start order, while a finished record is reported with
      // its place in the plan.
      progress->Starting(started + 1, plan.jobs[index].record_path);
      pending[index] = StartRecord(env, plan.jobs[index],
                                   work_dir + "/" + std::to_string(index) + ".delta", deltas);
      running.push_back(index);
    }
    // Stops at the first record not yet finished, so a later one waits in finished until its turn.
    // If record 1 is done before record 0, both are handed on in the round after record 0 ends.
    for (; kept < count && finished[kept]; ++kept)
      TakeRecord(plan.jobs[kept], kept + 1, std::move(*finished[kept]), progress, &made);
    // Tested after the handing on, so the results of the last process are taken before the loop
    // ends. It also keeps the wait below from being called with nothing to wait for.
    if (running.empty()) break;
    // Built in the order of running, because the position returned by the wait is used as a
    // position in running.
    std::vector<const PendingRecord*> waiting;
    for (size_t index : running) waiting.push_back(&pending[index]);
    auto done = running.begin() + WaitForAnyRecord(waiting);
    finished[*done] = FinishRecord(env, plan.jobs[*done], pending[*done]);
    // The minimum is needed because failures arrive in any order: a later failure with a higher
    // index must not let more records start.
    if (!finished[*done]->error.empty()) first_failed = std::min(first_failed, *done);
    // Erased last, since the lines above still read the index through this iterator.
    running.erase(done);
  }
  progress->End();
  return made;
}

// Every new file's delta is made from one empty file in the scratch folder.
std::string WriteEmptySource(Env& env, const std::string& work_dir, MakePlan* plan) {
  const std::string empty = work_dir + "/empty";
  std::unique_ptr<WritableFile> file;
  Status written = env.NewWritableFile(empty, &file);
  // Closing is part of the write: its failure is reported like a failure to create the file.
  if (written.ok()) written = file->Close();
  if (!written.ok()) return empty + ": cannot be written: " + env.ErrorText(written.system_code());
  // Gives new files a source, so MakeAllRecords can treat them like changed ones. This must happen
  // before any record is started.
  for (RecordJob& job : plan->jobs)
    if (job.is_new_file) job.old_file = empty;
  return "";
}

// The records and new files, made in a scratch folder of their own that
// goes afterwards.
MadeRecords MakeRecordsInScratch(Env& env, MakePlan plan, size_t jobs, delta::DeltaJobs* deltas,
                                 std::ostream& out, bool terminal) {
  // The plan is taken by value, as the scratch paths put into it are of no use once the folder is
  // gone.
  MadeRecords made;
  GError* error = nullptr;
  gchar* work_dir = g_dir_make_tmp("deltaup-make-XXXXXX", &error);
  if (work_dir == nullptr) {
    made.error = std::string("cannot create a scratch folder: ") + error->message;
    g_error_free(error);
    return made;
  }
  made.error = WriteEmptySource(env, work_dir, &plan);
  // Without the empty source no delta is started; the error stays in made and the clean-up below
  // still runs.
  if (made.error.empty()) {
    MakeProgress progress(out, terminal, plan.jobs.size());
    made = MakeAllRecords(env, plan, work_dir, jobs, deltas, &progress);
  }
  // g_rmdir removes only an empty folder, so the empty source has to go first. The delta files
  // must be gone by then too.
  env.DeleteFile(std::string(work_dir) + "/empty");
  g_rmdir(work_dir);
  g_free(work_dir);
  return made;
}

// Checked before any delta is made, which can take long.
std::string CheckOutputFolder(const std::string& output) {
  // A bare name such as "out" has the folder ".", so it passes in the current folder. GLib
  // allocates the string, and the message copies it before it is freed.
  gchar* folder = g_path_get_dirname(output.c_str());
  bool exists = g_file_test(folder, G_FILE_TEST_IS_DIR);
  std::string fault = exists ? "" : output + ": its folder " + folder + " does not exist";
  g_free(folder);
  return fault;
}

// Stays 0 if the size cannot be had. It serves only the closing line and the summary, so that does
// not turn a written patcher into a failure.
uint64_t SizeOf(Env& env, const std::string& path) {
  uint64_t size = 0;
  env.GetFileSize(path, &size);
  return size;
}

// "7 records, 2 new files, " and so on: the kinds carried, each with its count.
std::string CarriedCounts(const std::vector<CarriedRecord>& carried,
                          const ReleaseEntries& entries) {
  size_t new_files = 0;
  for (const CarriedRecord& record : carried) new_files += record.is_new_file;
  // The record count is there even when it is 0, unlike the other kinds, and each part ends in ",
  // ". The result is thus never empty: 2 new files alone give "0 records, 2 new files, ".
  std::string text = Counted(carried.size() - new_files, "record", "records") + ", ";
  const std::pair<size_t, std::pair<const char*, const char*>> kinds[] = {
      {new_files, {"new file", "new files"}},
      {entries.removed.size(), {"removed file", "removed files"}},
      {entries.links.size(), {"link", "links"}},
      {entries.modes.size(), {"mode change", "mode changes"}},
      {entries.folders.size(), {"folder", "folders"}}};
  for (const auto& [count, words] : kinds)
    if (count > 0) text += Counted(count, words.first, words.second) + ", ";
  return text;
}

// The patcher with its records, entries and texts, written only when every
// record and new file was made.
int WritePatcher(Env& env, const MakeOptions& options, ByteSpan patcher, std::vector<uint8_t> icon,
                 MadeRecords made, std::ostream& out, std::ostream& err, MakeSummary* summary) {
  const MakeRequest& request = options.request;
  // Filled in before the error is looked at, so the summary of a failed run still lists the
  // records made before the failure. It is a copy because the counts at the end need made.carried
  // again.
  summary->records = made.carried;
  summary->delta_bytes = made.delta_bytes;
  if (!made.error.empty()) {
    summary->errors.push_back(made.error);
    err << options.command << ": " << made.error << "\n"
        << options.command << ": nothing written\n";
    return 1;
  }
  std::vector<PayloadResource>& resources = made.resources;
  // The range stays alive for the whole loop, so the entries are moved out of it instead of
  // copied.
  for (PayloadResource& entry : ReleaseEntryResources(*summary->entries))
    resources.push_back(std::move(entry));
  resources.push_back({std::string(kTitleType), std::string(kTitleName), TextResource(request.title)});
  resources.push_back(
      {std::string(kBaseFileType), std::string(kBaseFileName), TextResource(request.base_file)});
  resources.push_back({std::string(kIconType), std::string(kIconName), std::move(icon)});
  // The form of the patcher decides where the resources go: into the resources of a Windows
  // executable, or into a payload for any other.
  std::string fault =
      WriteFileAtomically(options.output, kExecutableMode, [&](std::ostream& file) {
        return LooksLikePeFile(patcher) ? WritePeExecutableWithResources(file, patcher, resources)
                                        : WriteExecutableWithPayload(file, patcher, resources);
      });
  if (!fault.empty()) {
    summary->errors.push_back(fault);
    err << options.command << ": " << fault << "\n";
    return 1;
  }
  // Set only now that the output is in place; MakeSummaryJson gives the byte counts only when it
  // is true.
  summary->written = true;
  summary->output_size = SizeOf(env, options.output);
  out << "wrote " << options.output << ": " << CarriedCounts(made.carried, *summary->entries)
      << made.delta_bytes << " bytes of deltas, " << summary->output_size << " bytes\n";
  return 0;
}

// What a real run would carry, from the plan alone.
void ListDryRun(const MakeOptions& options, const MakePlan& plan, std::ostream& out,
                MakeSummary* summary) {
  const size_t total = plan.jobs.size();
  for (size_t i = 0; i < total; ++i) {
    const RecordJob& job = plan.jobs[i];
    // The final 0 is the delta length, unknown because no delta is made; the JSON summary leaves
    // the field out of a dry run.
    summary->records.push_back({job.is_new_file, job.mode, job.record_path, job.resource_name,
                                job.old_size, job.new_size, 0});
    out << "[" << i + 1 << "/" << total << "] " << job.record_path << " (" << job.resource_name
        << "): " << (job.is_new_file ? "new, " : std::to_string(job.old_size) + " -> ")
        << job.new_size << " bytes\n";
  }
  std::string counts = CarriedCounts(summary->records, *summary->entries);
  // Drops the closing ", ". It is sure to be there, since CarriedCounts starts with the record
  // count whatever is carried.
  counts.resize(counts.size() - 2);
  out << "dry run: " << counts << " would be carried; nothing written to " << options.output
      << "\n";
}

// Goes through the records twice, because changed and new files share one list but become two
// arrays with different fields. Within each array the order of the list is kept.
void WriteRecordsJson(JsonWriter& json, const std::vector<CarriedRecord>& records, bool dry_run) {
  json.BeginArray("records");
  for (const CarriedRecord& record : records) {
    if (record.is_new_file) continue;
    json.BeginObject()
        .String("path", record.path)
        .String("resource", record.resource)
        .Number("old_size", record.old_size)
        .Number("new_size", record.new_size);
    if (!dry_run) json.Number("delta_length", record.delta_length);
    json.EndObject();
  }
  json.EndArray().BeginArray("new_files");
  for (const CarriedRecord& record : records) {
    if (!record.is_new_file) continue;
    json.BeginObject()
        .String("path", record.path)
        .String("resource", record.resource)
        .Number("size", record.new_size)
        .String("mode", OctalMode(record.mode));
    if (!dry_run) json.Number("delta_length", record.delta_length);
    json.EndObject();
  }
  json.EndArray();
}

// The fields are documented in the README's "Machine-readable summaries".
void WriteEntriesJson(JsonWriter& json, const ReleaseEntries& entries) {
  json.String("update_mode", UpdateModeText(entries.update_mode)).BeginArray("removed_files");
  // The bindings follow the member order of Named, resource first and entry second; reordering
  // that struct would break these loops.
  for (const auto& [resource, entry] : entries.removed)
    json.BeginObject()
        .String("path", entry.path)
        .String("resource", resource)
        .Number("size", entry.size)
        .String("crc", CrcHex(entry.crc))
        .EndObject();
  json.EndArray().BeginArray("links");
  for (const auto& [resource, entry] : entries.links)
    json.BeginObject()
        .String("path", entry.path)
        .String("resource", resource)
        .String("old_target", entry.old_target)
        .String("new_target", entry.new_target)
        .Bool("may_leave_tree", (entry.flags & LinkEntry::kMayLeaveTree) != 0)
        .EndObject();
  json.EndArray().BeginArray("modes");
  for (const auto& [resource, entry] : entries.modes)
    json.BeginObject()
        .String("path", entry.path)
        .String("resource", resource)
        .Number("size", entry.size)
        .String("crc", CrcHex(entry.crc))
        .String("old_mode", OctalMode(entry.old_mode))
        .String("new_mode", OctalMode(entry.new_mode))
        .EndObject();
  json.EndArray().BeginArray("folders");
  for (const auto& [resource, entry] : entries.folders)
    json.BeginObject()
        .String("path", entry.path)
        .String("resource", resource)
        .String("action", entry.action == FolderEntry::kCreate ? "create" : "remove")
        .EndObject();
  json.EndArray();
}

// Converts the paths as PrintList does, so the text and the JSON show a file under the same name.
std::vector<std::string> RecordPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> shown;
  for (const std::string& path : paths) shown.push_back(RecordPathOf(path));
  return shown;
}

// The fields are documented in the README's "Machine-readable summaries".
std::string MakeSummaryJson(const MakeOptions& options, const MakeSummary& summary) {
  JsonWriter json;
  json.BeginObject()
      .String("output", options.output)
      .Bool("dry_run", options.dry_run)
      .Bool("written", summary.written)
      .String("title", options.request.title)
      .String("base_file", options.request.base_file);
  // Dereferenced without a test: MakeOrList sets the comparison and the entries before it can get
  // here, for refused and failed runs too.
  const TreeComparison& comparison = *summary.comparison;
  json.Strings("added", RecordPaths(comparison.added))
      .Strings("removed", RecordPaths(comparison.removed))
      .Strings("unchanged", RecordPaths(comparison.unchanged));
  WriteRecordsJson(json, summary.records, options.dry_run);
  WriteEntriesJson(json, *summary.entries);
  // A dry run, a refusal or a failure has no output file, so both numbers are left out rather than
  // shown as 0.
  if (summary.written)
    json.Number("delta_bytes", summary.delta_bytes).Number("output_size", summary.output_size);
  json.Strings("errors", summary.errors);
  return json.EndObject().Text();
}

// Everything refused before any delta is made.
std::vector<std::string> CheckInputs(Env& env, const MakeOptions& options,
                                     std::vector<std::string> refusals, ByteSpan* patcher,
                                     std::vector<uint8_t>* icon) {
  // Each check adds to the refusals from planning instead of returning, so one run tells the user
  // everything that needs correcting.
  std::string fault = LoadPatcher(env, PatcherPath(env, options), patcher);
  if (!fault.empty()) refusals.push_back(fault);
  fault = LoadIcon(env, options.icon, icon);
  if (!fault.empty()) refusals.push_back(fault);
  fault = CheckOutputFolder(options.output);
  if (!fault.empty()) refusals.push_back(fault);
  // Applies to a dry run as well, which is therefore refused when the output exists and force is
  // not given.
  if (!options.force && g_file_test(options.output.c_str(), G_FILE_TEST_EXISTS))
    refusals.push_back(options.output + " exists; give -f (--force) to replace it");
  return refusals;
}

// Discards what it is given: the text lines of a quiet or JSON run.
class NullBuffer : public std::streambuf {
 protected:
  // No buffer is set up, so the characters written end up here. Returning anything but end-of-file
  // counts as success; not_eof makes sure of that even when c is itself end-of-file, and the
  // stream stays good.
  int overflow(int c) override { return traits_type::not_eof(c); }
};

// Makes the patcher, or lists what it would carry; the JSON summary in
// *json when asked for.
int MakeOrList(Env& env, const MakeOptions& options, std::ostream& out, std::ostream& err,
               bool terminal, std::string* json) {
  MakeSummary summary;
  const MakeRequest& request = options.request;
  ProductTree old_tree = ListProductTree(request.old_dir);
  ProductTree new_tree = ListProductTree(request.new_dir);
  TreeComparison comparison =
      CompareProductTrees(env, request.old_dir, old_tree, request.new_dir, new_tree);
  summary.comparison = &comparison;
  ReleaseEntries entries = PlanReleaseEntries(env, request, old_tree, comparison);
  summary.entries = &entries;
  // Printed before anything can be refused, so the user sees what changed even when the run ends
  // with nothing written.
  PrintTreeChanges(out, comparison, entries, options);
  MakePlan plan = PlanPatcher(request, old_tree, new_tree, comparison);
  plan.refusals.insert(plan.refusals.end(), entries.refusals.begin(), entries.refusals.end());
  ByteSpan patcher;
  std::vector<uint8_t> icon;
  // Only the refusals are moved out of the plan; its jobs are still needed by both branches below.
  summary.errors = CheckInputs(env, options, std::move(plan.refusals), &patcher, &icon);
  int status = 0;
  if (!summary.errors.empty()) {
    for (const std::string& refusal : summary.errors)
      err << options.command << ": " << refusal << "\n";
    err << options.command << ": nothing written\n";
    status = 1;
  } else if (options.dry_run) {
    ListDryRun(options, plan, out, &summary);
  } else {
    delta::DeltaJobs deltas(options.generator);
    // A failure in here is not tested at once: WritePatcher receives it inside made, reports it
    // and writes nothing.
    MadeRecords made = MakeRecordsInScratch(env, plan, options.jobs, &deltas, out, terminal);
    // The deltas' processes may still be ending meanwhile.
    status = WritePatcher(env, options, patcher, std::move(icon), std::move(made), out, err, &summary);
    // Reached whether or not the patcher was written, so no delta process is left unwaited for
    // when the run returns.
    deltas.WaitForEndingProcesses();
  }
  // Built after all branches, so refusals and failures get a summary too; its "errors" then hold
  // what went to err.
  if (options.json) *json = MakeSummaryJson(options, summary);
  return status;
}

}  // namespace

int MakePatcher(Env& env, const MakeOptions& options, std::ostream& out, std::ostream& err,
                bool terminal) {
  NullBuffer discard;
  std::ostream nowhere(&discard);
  // A JSON run drops the text lines so that out carries nothing but the JSON. Messages on err are
  // kept in both kinds of silent run.
  const bool silent = options.json || options.verbosity == Verbosity::kQuiet;
  std::string json;
  int status =
      MakeOrList(env, options, silent ? nowhere : out, err, terminal && !silent, &json);
  if (options.json) out << json << std::flush;
  return status;
}

}  // namespace deltaup
