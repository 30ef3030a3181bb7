#include "tools/make_plan.h"

#include <algorithm>

#include "engine/patch_record.h"
#include "tools/record_naming.h"

namespace deltaup {

namespace {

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
  CheckText("the base file name", request.base_file, refusals);
  if (new_tree.files.count(request.base_file) == 0)
    refusals->push_back("the base file \"" + request.base_file + "\" is not a file of the new tree " +
                        request.new_dir);
  if (old_tree.files.count(request.base_file) == 0)
    refusals->push_back("the base file \"" + request.base_file + "\" is not a file of the old tree " +
                        request.old_dir + ", so the patcher would accept no install folder");
}

std::string CheckChangedFile(const ChangedFile& file, const std::string& record_path) {
  std::string fault = FindUnsplittableComponent(file.relative);
  if (fault.empty()) fault = FindUncarriableByte(file.relative);
  if (fault.empty()) {
    // The record's own path rules, on a record without a delta.
    std::vector<uint8_t> probe = encode_patch_record({}, record_path, {});
    RecordProblem problem = PatchRecord(probe.data(), probe.size()).FindProblem();
    if (problem != RecordProblem::kNone) fault = DescribeRecordProblem(problem);
  }
  if (fault.empty() && (file.old_size > kLargestFileSize || file.new_size > kLargestFileSize))
    fault = "is 4 GiB or more in the " +
            std::string(file.old_size > kLargestFileSize ? "old" : "new") +
            " tree; a record's sizes are 32-bit";
  return fault.empty() ? "" : "\"" + file.relative + "\" " + fault;
}

}  // namespace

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
  for (const std::string& clash : FindNameClashes(record_paths)) plan.refusals.push_back(clash);
  if (comparison.changed.empty())
    plan.refusals.push_back("no file differs between the trees; a patcher needs at least one record");
  // The patcher applies its records in this order.
  std::sort(plan.jobs.begin(), plan.jobs.end(), [](const RecordJob& a, const RecordJob& b) {
    return a.resource_name < b.resource_name;
  });
  return plan;
}

}  // namespace deltaup
