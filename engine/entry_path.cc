/*
 * Turns a stored path into a folder and a name, then finds which entry of the open folder that
 * name stands for.
 */
#include "engine/entry_path.h"

#include <algorithm>
#include <vector>

#include "platform/name_match.h"

namespace deltaup {

void SplitEntryPath(const std::string& path, std::string* folder,
                    std::string* name) {
  std::string relative = path;
  std::replace(relative.begin(), relative.end(), '\\', '/');
  // "bin\data\a.txt" gives "bin/data" and "a.txt".
  const size_t slash = relative.find_last_of('/');
  if (slash == std::string::npos) {
    folder->clear();
    *name = relative;
  } else {
    *folder = relative.substr(0, slash);
    *name = relative.substr(slash + 1);
  }
}

Status FindEntryName(Folder& folder, const std::string& name,
                     std::string* found, bool* is_link) {
  *found = name;
  const Status exact = folder.IsSymbolicLink(name, is_link);
  // Only kNotFound leads to the listing: an exact name wins over one differing in case, and
  // another error is returned as it is.
  if (exact.code() != Status::kNotFound) return exact;
  std::vector<std::string> names;
  const Status listed = folder.List(&names);
  if (!listed.ok()) return listed;
  std::string match;
  const Status matched = MatchNameIgnoringCase(names, name, &match);
  if (!matched.ok()) return matched;
  *found = match;
  return folder.IsSymbolicLink(*found, is_link);
}

}  // namespace deltaup
