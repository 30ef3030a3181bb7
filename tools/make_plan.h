// What deltaup make will write, decided before any delta is made: the texts,
// and one job per changed file in catalogue order; or every reason the
// format cannot carry the request.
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
};

struct MakePlan {
  std::vector<RecordJob> jobs;  // ascending resource names
  std::vector<std::string> refusals;
};

// The largest file a record can describe: sizes are 32-bit fields.
inline constexpr uint64_t kLargestFileSize = 0xFFFFFFFFull;

MakePlan PlanPatcher(const MakeRequest& request, const ProductTree& old_tree,
                     const ProductTree& new_tree, const TreeComparison& comparison);

}  // namespace deltaup

#endif  // DELTAUP_TOOLS_MAKE_PLAN_H_
