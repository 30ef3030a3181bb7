/*
 * Turns a request and the comparison of two trees into the list of jobs for a patcher, without
 * opening any product file. PlanPatcher drives the checks, and each of them appends its complaint
 * to one shared list instead of stopping, so a publisher sees the problems together. Jobs are
 * filled in even for refused files, so a plan is usable only when its refusals are empty.
 */
#include "tools/make_plan.h"

#include <algorithm>

#include "engine/patch_record.h"
#include "tools/record_naming.h"

namespace deltaup {

namespace {

// An empty text ends the check at once; otherwise the text is quoted together with its fault.
void CheckText(const char* what, const std::string& text, std::vector<std::string>* refusals) {
  if (text.empty()) {
    refusals->push_back(std::string(what) + " is empty");
    return;
  }
  std::string fault = FindUncarriableByte(text);
  if (!fault.empty()) refusals->push_back(std::string(what) + " \"" + text + "\" " + fault);
}

// A patcher accepts an install folder only when it holds the base file, so
// a base file missing from either version makes a patcher nobody can use.
void CheckBaseFile(const MakeRequest& request, const ProductTree& old_tree,
                   const ProductTree& new_tree, std::vector<std::string>* refusals) {
  // The checks are independent, so one name may bring several refusals: an empty one is refused as
  // text and again as missing from each tree.
  CheckText("the base file name", request.base_file, refusals);
  if (new_tree.files.count(request.base_file) == 0)
    refusals->push_back("the base file \"" + request.base_file + "\" is not a file of the new tree " +
                        request.new_dir);
  if (old_tree.files.count(request.base_file) == 0)
    refusals->push_back("the base file \"" + request.base_file + "\" is not a file of the old tree " +
                        request.old_dir + ", so the patcher would accept no install folder");
}

// Gives at most one refusal per file: the size is looked at only when the path is fine, and the
// old tree is named when both sizes are too large. 4,294,967,295 bytes pass, one more does not.
std::string CheckChangedFile(const ChangedFile& file, const std::string& record_path) {
  std::string fault = FindPathFault(file.relative, record_path);
  if (fault.empty() && (file.old_size > kLargestFileSize || file.new_size > kLargestFileSize))
    fault = "is 4 GiB or more in the " +
            std::string(file.old_size > kLargestFileSize ? "old" : "new") +
            " tree; a record's sizes are 32-bit";
  return fault.empty() ? "" : "\"" + file.relative + "\" " + fault;
}

// Its old file is an empty one, named when the deltas' scratch folder exists.
RecordJob NewFileJob(const MakeRequest& request, const ProductTree& new_tree,
                     const std::string& relative, std::vector<std::string>* refusals) {
  RecordJob job;
  job.is_new_file = true;
  job.mode = ModeOf(new_tree, relative);
  job.new_file = request.new_dir + "/" + relative;
  job.record_path = RecordPathOf(relative);
  job.resource_name = ResourceNameOf(job.record_path);
  // at() throws for a path that is not listed, so relative must come from the new tree's own
  // files.
  job.new_size = new_tree.files.at(relative);
  std::string fault = FindPathFault(relative, job.record_path);
  if (fault.empty() && job.new_size > kLargestFileSize)
    fault = "is 4 GiB or more; a new file's size is 32-bit";
  if (!fault.empty()) refusals->push_back("\"" + relative + "\" " + fault);
  return job;
}

// Equal names have no settled order here, but they are also a clash and so refuse the plan.
bool ByResourceName(const RecordJob& a, const RecordJob& b) {
  return a.resource_name < b.resource_name;
}

bool DiffersAtAll(const MakeRequest& request, const TreeComparison& comparison) {
  const bool removes = !request.keep_removed &&
                       (!comparison.removed.empty() || !comparison.removed_folders.empty());
  bool links = false;
  // A link without a new target is a removal and counts only when removals are carried out; one
  // with a new target counts in any case.
  for (const LinkChange& link : comparison.links)
    links = links || !request.keep_removed || !link.new_target.empty();
  return removes || links || !comparison.changed.empty() || !comparison.added.empty() ||
         !comparison.mode_changes.empty() || !comparison.created_folders.empty();
}

}  // namespace

std::string FindPathFault(const std::string& relative, const std::string& record_path) {
  // The first fault found is the one told, so later checks run only on a path that passed the
  // earlier ones.
  std::string fault = FindUnsplittableComponent(relative);
  if (fault.empty()) fault = FindUncarriableByte(relative);
  if (fault.empty()) {
    // The record's own path rules, on a record without a delta.
    std::vector<uint8_t> probe = encode_patch_record({}, record_path, {});
    // The probe carries nothing but the path, so a problem found here is the path's.
    RecordProblem problem = PatchRecord(probe.data(), probe.size()).FindProblem();
    if (problem != RecordProblem::kNone) fault = DescribeRecordProblem(problem);
  }
  return fault;
}

MakePlan PlanPatcher(const MakeRequest& request, const ProductTree& old_tree,
                     const ProductTree& new_tree, const TreeComparison& comparison) {
  MakePlan plan;
  plan.refusals = comparison.refusals;
  CheckText("the title", request.title, &plan.refusals);
  CheckBaseFile(request, old_tree, new_tree, &plan.refusals);
  std::vector<std::string> record_paths;
  for (const ChangedFile& file : comparison.changed) {
    RecordJob job;
    job.old_file = request.old_dir + "/" + file.relative;
    job.new_file = request.new_dir + "/" + file.relative;
    job.record_path = RecordPathOf(file.relative);
    job.resource_name = ResourceNameOf(job.record_path);
    job.old_size = file.old_size;
    job.new_size = file.new_size;
    std::string fault = CheckChangedFile(file, job.record_path);
    if (!fault.empty()) plan.refusals.push_back(fault);
    record_paths.push_back(job.record_path);
    plan.jobs.push_back(job);
  }
  // Two paths may map to one resource name, as b.dat and b_dat both give B_DAT_0000, and the
  // second record could not be told from the first.
  for (const std::string& clash : FindNameClashes(record_paths)) plan.refusals.push_back(clash);
  if (!DiffersAtAll(request, comparison))
    plan.refusals.push_back("the trees do not differ; a patcher needs something to carry");
  // The patcher applies its records in this order.
  std::sort(plan.jobs.begin(), plan.jobs.end(), ByResourceName);
  std::vector<std::string> new_paths;
  for (const std::string& relative : comparison.added) {
    plan.jobs.push_back(NewFileJob(request, new_tree, relative, &plan.refusals));
    new_paths.push_back(plan.jobs.back().record_path);
  }
  for (const std::string& clash : FindNameClashes(new_paths)) plan.refusals.push_back(clash);
  // The loop pushed one job per added file, refused or not, so the new files are exactly the last
  // added.size() entries. Sorting only those keeps them behind the records: with three records and
  // two new files, just indexes 3 and 4 move.
  std::sort(plan.jobs.end() - comparison.added.size(), plan.jobs.end(), ByResourceName);
  return plan;
}

}  // namespace deltaup
