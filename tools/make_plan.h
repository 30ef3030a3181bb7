// What deltaup make will write, decided before any delta is made: the texts,
// one job per changed file in catalogue order, then one per new file; or
// every reason the format cannot carry the request.
#ifndef DELTAUP_TOOLS_MAKE_PLAN_H_
#define DELTAUP_TOOLS_MAKE_PLAN_H_

#include <string>
#include <vector>

#include "tools/product_tree.h"
#include "tools/record_maker.h"

namespace deltaup {

struct MakeRequest {
  std::string old_dir;
  std::string new_dir;
  std::string title;
  std::string base_file;  // relative to the product folder, "/" separated
  bool keep_removed = false;         // removed files, links and folders stay
  bool allow_outside_links = false;  // links may point out of the product
  bool per_file = false;             // the update mode; all or nothing otherwise
};

struct MakePlan {
  // The records, then the new files, each kind in ascending resource names.
  std::vector<RecordJob> jobs;
  std::vector<std::string> refusals;
};

// The largest file a record can describe: sizes are 32-bit fields.
inline constexpr uint64_t kLargestFileSize = 0xFFFFFFFFull;

// Why a relative path ("/" separated) of a file, link or folder cannot be
// carried as record_path, or "" when it can.
std::string FindPathFault(const std::string& relative, const std::string& record_path);

MakePlan PlanPatcher(const MakeRequest& request, const ProductTree& old_tree,
                     const ProductTree& new_tree, const TreeComparison& comparison);

}  // namespace deltaup

#endif  // DELTAUP_TOOLS_MAKE_PLAN_H_
