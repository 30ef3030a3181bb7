/*
 * Turns the differences between two product trees into encoded resources for the entries that
 * carry no delta. PlanReleaseEntries runs one planner per kind, and each planner checks paths and
 * contents, collects entries under their resource names and sorts them. What cannot be carried
 * becomes a line in the shared refusals and is left out of its list, so the lists are complete
 * only while refusals is empty. ReleaseEntryResources then encodes the lists without looking at
 * refusals, which is left to the caller.
 */
#include "tools/release_entry_plan.h"

#include <algorithm>

#include "engine/file_crc.h"
#include "tools/record_naming.h"

namespace deltaup {

namespace {

// Gathers the refusals of one kind, and its paths for the name clashes.
class EntryChecks {
 public:
  // Each planner makes its own EntryChecks, so paths_ starts empty and clashes are sought within
  // one kind, while refusals_ points to the list shared by all kinds and must outlive this object.
  explicit EntryChecks(std::vector<std::string>* refusals) : refusals_(refusals) {}

  // The record path of relative, or "" after a refusal.
  std::string PathOf(const std::string& relative) {
    std::string path = RecordPathOf(relative);
    std::string fault = FindPathFault(relative, path);
    if (!fault.empty()) {
      Refuse(relative, fault);
      return "";
    }
    // Recorded before the caller's further checks, so a path whose entry is refused later, for
    // instance because its file is unreadable, still takes part in the clash search.
    paths_.push_back(path);
    return path;
  }

  void Refuse(const std::string& relative, const std::string& why) {
    refusals_->push_back("\"" + relative + "\" " + why);
  }

  // The entry's bytes read back as the patcher reads them.
  template <class Entry, class Decode>
  bool ReadsBack(const std::string& relative, const std::vector<uint8_t>& bytes, Decode decode) {
    Entry entry;
    // This text stands when the encoder returned no bytes, which is taken to mean a zero byte in a
    // string; decode is then not called. Otherwise decode can replace it with its own reason.
    std::string problem = "holds a zero byte";
    if (!bytes.empty() && decode(bytes.data(), bytes.size(), &entry, &problem)) return true;
    Refuse(relative, "cannot be carried: " + problem);
    return false;
  }

  // Paths of the kind whose resource names coincide.
  void RefuseNameClashes() {
    for (const std::string& clash : FindNameClashes(paths_)) refusals_->push_back(clash);
  }

 private:
  std::vector<std::string>* refusals_;
  std::vector<std::string> paths_;
};

// Entries with equal resource names may end up in either order, but RefuseNameClashes has by then
// reported such a pair.
template <class Entry>
void SortByResource(std::vector<Named<Entry>>* entries) {
  std::sort(entries->begin(), entries->end(),
            [](const Named<Entry>& a, const Named<Entry>& b) { return a.resource < b.resource; });
}

// A file's size and CRC-32 as a patcher will check them, or false after a
// refusal.
bool SizeAndCrc(Env& env, const std::string& file, uint64_t size, const std::string& relative,
                EntryChecks* checks, uint32_t* size32, uint32_t* crc) {
  // Tested before the file is read, so an oversized file costs no CRC-32 pass, and the narrowing
  // cast below loses nothing.
  if (size > kLargestFileSize) {
    checks->Refuse(relative, "is 4 GiB or more; an entry's sizes are 32-bit");
    return false;
  }
  if (!ComputeFileCrc(env, file, crc)) {
    checks->Refuse(relative, "cannot be read");
    return false;
  }
  *size32 = static_cast<uint32_t>(size);
  return true;
}

// Sizes come from the listing of the old tree, while the CRC-32 is read from old_dir on disk.
void PlanRemovals(Env& env, const MakeRequest& request, const TreeComparison& comparison,
                  const ProductTree& old_tree, ReleaseEntries* entries) {
  EntryChecks checks(&entries->refusals);
  for (const std::string& relative : comparison.removed) {
    RemovedFileEntry entry;
    entry.path = checks.PathOf(relative);
    auto listed = old_tree.files.find(relative);
    // A path absent from the listing passes the size check as 0; if it is not on disk either,
    // reading it gives the refusal.
    const uint64_t size = listed == old_tree.files.end() ? 0 : listed->second;
    if (entry.path.empty() || !SizeAndCrc(env, request.old_dir + "/" + relative, size, relative,
                                          &checks, &entry.size, &entry.crc))
      continue;
    entries->removed.push_back({ResourceNameOf(entry.path), entry});
  }
  checks.RefuseNameClashes();
  SortByResource(&entries->removed);
}

void PlanModes(Env& env, const MakeRequest& request, const TreeComparison& comparison,
               ReleaseEntries* entries) {
  EntryChecks checks(&entries->refusals);
  for (const ModeChange& change : comparison.mode_changes) {
    ModeEntry entry;
    entry.path = checks.PathOf(change.relative);
    entry.old_mode = change.old_mode;
    entry.new_mode = change.new_mode;
    // The path is tested first, so a refused path is never opened and gets a single refusal. The
    // file is read from new_dir here, whereas removals read old_dir.
    if (entry.path.empty() ||
        !SizeAndCrc(env, request.new_dir + "/" + change.relative, change.size, change.relative,
                    &checks, &entry.size, &entry.crc))
      continue;
    entries->modes.push_back({ResourceNameOf(entry.path), entry});
  }
  checks.RefuseNameClashes();
  SortByResource(&entries->modes);
}

// A target that leaves the product is carried only when the publisher
// allows it; the patcher refuses such an entry without the flag.
bool TargetsAllowed(const MakeRequest& request, const LinkChange& change,
                    const std::string& path, EntryChecks* checks, uint32_t* flags) {
  // Both targets count: removing or replacing a link that used to point outside needs permission
  // just as creating one does. The first target that fails ends the check, so a link is refused
  // once even if both lead outside.
  for (const std::string* target : {&change.old_target, &change.new_target}) {
    if (LinkTargetStaysInTree(path, *target)) continue;
    if (!request.allow_outside_links) {
      checks->Refuse(change.relative, "is a symbolic link to \"" + *target +
                                          "\", outside the product; give "
                                          "--allow-outside-links to carry it");
      return false;
    }
    *flags = LinkEntry::kMayLeaveTree;
  }
  return true;
}

void PlanLinks(const MakeRequest& request, const TreeComparison& comparison,
               ReleaseEntries* entries) {
  EntryChecks checks(&entries->refusals);
  for (const LinkChange& change : comparison.links) {
    // An empty new target marks a removed link. Skipping it before PathOf means a link that is
    // left out can cause neither a refusal nor a name clash.
    if (request.keep_removed && change.new_target.empty()) continue;
    LinkEntry entry;
    entry.path = checks.PathOf(change.relative);
    entry.old_target = change.old_target;
    entry.new_target = change.new_target;
    // The order matters: TargetsAllowed sets entry.flags, and the entry must be encoded with them,
    // since decoding refuses an outside target without the flag.
    if (entry.path.empty() || !TargetsAllowed(request, change, entry.path, &checks, &entry.flags) ||
        !checks.ReadsBack<LinkEntry>(change.relative, EncodeLinkEntry(entry), DecodeLinkEntry))
      continue;
    entries->links.push_back({ResourceNameOf(entry.path), entry});
  }
  checks.RefuseNameClashes();
  SortByResource(&entries->links);
}

void PlanFolders(const MakeRequest& request, const TreeComparison& comparison,
                 ReleaseEntries* entries) {
  EntryChecks checks(&entries->refusals);
  // Created and removed folders go through one list and one EntryChecks because they share a
  // resource type: creating "Saves" while removing "saves" would give SAVES_0000 twice.
  std::vector<std::pair<std::string, FolderEntry::Action>> folders;
  for (const std::string& relative : comparison.created_folders)
    folders.push_back({relative, FolderEntry::kCreate});
  if (!request.keep_removed)
    for (const std::string& relative : comparison.removed_folders)
      folders.push_back({relative, FolderEntry::kRemove});
  for (const auto& [relative, action] : folders) {
    FolderEntry entry;
    entry.path = checks.PathOf(relative);
    entry.action = action;
    if (!entry.path.empty()) entries->folders.push_back({ResourceNameOf(entry.path), entry});
  }
  checks.RefuseNameClashes();
  SortByResource(&entries->folders);
}

// Keeps the order of entries, so resources of one type stay in ascending names.
template <class Entry, class Encode>
void AddResources(std::string_view type, const std::vector<Named<Entry>>& entries, Encode encode,
                  std::vector<PayloadResource>* resources) {
  for (const Named<Entry>& named : entries)
    resources->push_back({std::string(type), named.resource, encode(named.entry)});
}

}  // namespace

ReleaseEntries PlanReleaseEntries(Env& env, const MakeRequest& request,
                                  const ProductTree& old_tree, const TreeComparison& comparison) {
  ReleaseEntries entries;
  entries.update_mode = request.per_file ? UpdateMode::kPerFile : UpdateMode::kAllOrNothing;
  // Removed files can be skipped as a whole, but links and folders mix removals with other
  // changes, so their planners apply keep_removed themselves. Refusals come out in the order of
  // these calls.
  if (!request.keep_removed) PlanRemovals(env, request, comparison, old_tree, &entries);
  PlanModes(env, request, comparison, &entries);
  PlanLinks(request, comparison, &entries);
  PlanFolders(request, comparison, &entries);
  return entries;
}

std::vector<PayloadResource> ReleaseEntryResources(const ReleaseEntries& entries) {
  std::vector<PayloadResource> resources;
  AddResources(kRemovedFileType, entries.removed, EncodeRemovedFileEntry, &resources);
  AddResources(kLinkType, entries.links, EncodeLinkEntry, &resources);
  AddResources(kModeType, entries.modes, EncodeModeEntry, &resources);
  AddResources(kFolderType, entries.folders, EncodeFolderEntry, &resources);
  // Added even when the four lists are empty, so the result always holds at least this resource.
  resources.push_back({std::string(kUpdateModeType), std::string(kUpdateModeName),
                       EncodeUpdateMode(entries.update_mode)});
  return resources;
}

}  // namespace deltaup
