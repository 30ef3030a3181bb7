#include "shell/release_run.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/entry_path.h"
#include "engine/patch_record.h"
#include "platform/text_encoding.h"
#include "shell/added_texts.h"
#include "shell/resource_store.h"
#include "shell/run_texts.h"
#include "shell/task_pool.h"

namespace deltaup {
namespace {

enum class Kind { kRecord, kNewFile, kRemoval, kLink, kMode, kFolder };

// One record or entry of the run, loaded, checked and maybe staged.
struct Work {
  Kind kind = Kind::kRecord;
  std::u16string shown;  // the path as stored, for the caption and the report
  std::string path;      // the same, native bytes (when loaded)
  bool loaded = false;
  std::optional<PatchRecord> record;
  NewFileEntry new_file;
  RemovedFileEntry removal;
  LinkEntry link;
  ModeEntry mode;
  FolderEntry folder;
  EntryState state = EntryState::kMismatch;
  bool staged = false;
  bool early = false;  // may be staged as soon as the check finds it to do
  std::optional<uint32_t> new_mode;  // a record's, from its file's mode entry
  PatchApplier::Staged staged_record;
  EntryApplier::StagedNewFile staged_file;
  bool renamed = false;  // a staged record put in place, with the others at once
  std::unique_ptr<ReplacedFile> replaced;  // its old version, freed at the commit's end
  std::unique_ptr<PreparedDelta> prepared;  // a record's delta read during the check
};

std::u16string TypeOf(Kind kind) {
  switch (kind) {
    case Kind::kRecord:
      return WidenBytes(kPatchType);
    case Kind::kNewFile:
      return WidenBytes(kNewFileType);
    case Kind::kRemoval:
      return WidenBytes(kRemovedFileType);
    case Kind::kLink:
      return WidenBytes(kLinkType);
    case Kind::kMode:
      return WidenBytes(kModeType);
    case Kind::kFolder:
      return WidenBytes(kFolderType);
  }
  return u"";
}

bool Decode(ByteSpan bytes, Work* work, std::string* path) {
  std::string problem;
  bool sound = true;
  switch (work->kind) {
    case Kind::kRecord:
      work->record.emplace(bytes.data, bytes.size);
      *path = work->record->path();  // the step checks a record itself
      return true;
    case Kind::kNewFile:
      sound = DecodeNewFileEntry(bytes.data, bytes.size, &work->new_file, &problem);
      *path = work->new_file.path;
      break;
    case Kind::kRemoval:
      sound = DecodeRemovedFileEntry(bytes.data, bytes.size, &work->removal, &problem);
      *path = work->removal.path;
      break;
    case Kind::kLink:
      sound = DecodeLinkEntry(bytes.data, bytes.size, &work->link, &problem);
      *path = work->link.path;
      break;
    case Kind::kMode:
      sound = DecodeModeEntry(bytes.data, bytes.size, &work->mode, &problem);
      *path = work->mode.path;
      break;
    case Kind::kFolder:
      sound = DecodeFolderEntry(bytes.data, bytes.size, &work->folder, &problem);
      *path = work->folder.path;
      break;
  }
  return sound;
}

// An entry that cannot be read is shown by its resource name.
Work Load(const RunSteps& steps, Kind kind, std::u16string_view name) {
  Work work;
  work.kind = kind;
  work.shown = std::u16string(name);
  const std::optional<ByteSpan> bytes = steps.context.resources.GetResource(TypeOf(kind), name);
  std::string path;
  if (bytes && Decode(*bytes, &work, &path)) {
    work.loaded = true;
    work.shown = WidenBytes(path);
    work.path = std::move(path);
  }
  return work;
}

EntryState StateOf(PatchApplier::Installed installed) {
  switch (installed) {
    case PatchApplier::Installed::kOldVersion:
      return EntryState::kToDo;
    case PatchApplier::Installed::kNewVersion:
      return EntryState::kDone;
    default:
      return EntryState::kMismatch;
  }
}

EntryState Check(const RunSteps& steps, const Work& work) {
  if (!work.loaded) return EntryState::kMismatch;
  EntryApplier& entries = steps.entries;
  switch (work.kind) {
    case Kind::kRecord:
      return StateOf(steps.records.CheckRecord(steps.folder, *work.record));
    case Kind::kNewFile:
      return entries.Check(steps.folder, work.new_file);
    case Kind::kRemoval:
      return entries.Check(steps.folder, work.removal);
    case Kind::kLink:
      return entries.Check(steps.folder, work.link);
    case Kind::kMode:
      return entries.Check(steps.folder, work.mode);
    case Kind::kFolder:
      return entries.Check(steps.folder, work.folder);
  }
  return EntryState::kMismatch;
}

bool Stage(const RunSteps& steps, Work* work) {
  if (work->kind == Kind::kRecord) {
    work->staged = steps.records.StageRecord(steps.folder, *work->record, &work->staged_record,
                                             work->new_mode, work->prepared.get());
    work->prepared.reset();
  } else if (work->kind == Kind::kNewFile) {
    work->staged = steps.entries.Stage(steps.folder, work->new_file, &work->staged_file);
  } else {
    return true;  // nothing to build: made at the commit
  }
  return work->staged;
}

void Discard(const RunSteps& steps, Work* work) {
  if (!work->staged) return;
  if (work->kind == Kind::kRecord) steps.records.DiscardStaged(steps.folder, work->staged_record);
  if (work->kind == Kind::kNewFile) steps.entries.Discard(steps.folder, work->staged_file);
  work->staged = false;
}

void DiscardAll(const RunSteps& steps, std::vector<Work>* work) {
  for (Work& item : *work) Discard(steps, &item);
  steps.entries.RemoveMadeFolders(steps.folder);
}

// Given folders_to_sync, a record's folder and that of a new file, a
// removal or a link go into it, to be synced once for all of their kind;
// without, each entry syncs its own.
bool Commit(const RunSteps& steps, Work* work, std::set<std::string>* folders_to_sync) {
  EntryApplier& entries = steps.entries;
  switch (work->kind) {
    case Kind::kRecord:
      if (folders_to_sync != nullptr) folders_to_sync->insert(work->staged_record.relative_folder);
      return work->renamed;
    case Kind::kNewFile:
      return entries.Commit(steps.folder, work->staged_file, folders_to_sync);
    case Kind::kRemoval:
      return entries.Commit(steps.folder, work->removal, folders_to_sync);
    case Kind::kLink:
      return entries.Commit(steps.folder, work->link, folders_to_sync);
    case Kind::kMode:
      return entries.Commit(steps.folder, work->mode);
    case Kind::kFolder:
      return entries.Commit(steps.folder, work->folder);
  }
  return false;
}

void Report(const RunSteps& steps, const Work& work, MessageIndex message) {
  ReportLog& log = steps.context.log;
  // "WorkThead", misspelt, is the tag the report has always had.
  log.ReportError(work.shown, u"WorkThead", log.texts()[message], false);
}

void CountDone(const Work& work, RunCounters* counters) {
  switch (work.kind) {
    case Kind::kRecord:
      ++counters->updated;
      break;
    case Kind::kNewFile:
      ++counters->created;
      break;
    case Kind::kRemoval:
      ++counters->removed;
      break;
    case Kind::kLink:
      ++counters->linked;
      break;
    default:
      break;
  }
}

// A check that found neither release: reported, and counted as the Parts
// count a mismatch, or as a skip for what the user changed and is kept.
void CountUnmatched(const RunSteps& steps, const Work& work) {
  Report(steps, work, work.loaded ? TextCrcMismatch : TextFailed);
  if (work.state == EntryState::kLeftAlone) {
    ++steps.counters->skipped;
  } else {
    ++steps.counters->failed;
  }
}

std::vector<Work> LoadEntries(const RunSteps& steps) {
  const PatchCatalogue& catalogue = steps.context.catalogue;
  std::vector<Work> work;
  const auto add = [&](Kind kind, const std::vector<std::u16string>& names) {
    for (const std::u16string& name : names) work.push_back(Load(steps, kind, name));
  };
  add(Kind::kFolder, catalogue.folders);
  add(Kind::kNewFile, catalogue.new_files);
  add(Kind::kMode, catalogue.modes);
  add(Kind::kRemoval, catalogue.removals);
  add(Kind::kLink, catalogue.links);
  return work;
}

// The order of the commit: folders made (parents first) before anything
// goes into them, records and new files, modes, removals, links last (so
// that nothing is written through a link the update makes), folders
// removed (deepest first) once emptied.
int CommitRank(const Work& work) {
  switch (work.kind) {
    case Kind::kFolder:
      return work.folder.action == FolderEntry::kCreate ? 0 : 6;
    case Kind::kRecord:
      return 1;
    case Kind::kNewFile:
      return 2;
    case Kind::kMode:
      return 3;
    case Kind::kRemoval:
      return 4;
    case Kind::kLink:
      return 5;
  }
  return 7;
}

void SortForCommit(std::vector<Work*>* order) {
  std::stable_sort(order->begin(), order->end(), [](const Work* a, const Work* b) {
    const int rank_a = CommitRank(*a);
    const int rank_b = CommitRank(*b);
    if (rank_a != rank_b) return rank_a < rank_b;
    if (rank_a == 0) return a->shown.size() < b->shown.size();
    if (rank_a == 6) return a->shown.size() > b->shown.size();
    return false;
  });
}

// A file whose bytes a record updates cannot have its mode entry's bytes
// before the commit: its new version is staged with the new mode, so that
// one rename puts both in place, and the mode entry finds it done then.
void DeferModesOfUpdatedFiles(std::vector<Work>* work) {
  for (Work& mode : *work) {
    if (mode.kind != Kind::kMode || mode.state != EntryState::kMismatch || !mode.loaded) {
      continue;
    }
    for (Work& record : *work) {
      if (record.kind == Kind::kRecord && record.state == EntryState::kToDo &&
          record.shown == mode.shown) {
        record.new_mode = mode.mode.new_mode;
        mode.state = EntryState::kToDo;
      }
    }
  }
}

void ShowProgress(const RunSteps& steps, const Work& work, int position) {
  Dialog& dialog = steps.context.dialog;
  dialog.SetBarPosition(ControlId::IDC_TOTAL_PROGRESS, position);
  dialog.SetBarPosition(ControlId::IDC_FILE_PROGRESS, 0);
  dialog.SetCaption(work.shown);
}

// The room the staging takes: each new version and its staged delta, of
// the items to do, or of every one that may be (whatever the check finds).
uint64_t RoomNeeded(const std::vector<Work>& work, bool whatever_found = false) {
  uint64_t needed = 0;
  for (const Work& item : work) {
    if (!item.loaded || (!whatever_found && item.state != EntryState::kToDo)) continue;
    if (item.kind == Kind::kRecord) {
      needed += uint64_t{item.record->newSize()} + item.record->deltaLength();
    } else if (item.kind == Kind::kNewFile) {
      needed += uint64_t{item.new_file.size} + item.new_file.delta_length;
    }
  }
  return needed;
}

void WarnNothingChanged(const RunSteps& steps, std::u16string text) {
  const MessageTable& texts = steps.context.log.texts();
  steps.context.dialog.ShowMessageBox(texts[TextDone], text, MessageBoxKind::kWarning,
                                      MessageBoxOwner::kDialog);
}

// What was staged during the check goes before anything is reported.
bool Refused(const RunSteps& steps, std::vector<Work>* work) {
  std::vector<const Work*> blocking;
  for (const Work& item : *work) {
    if (item.state == EntryState::kMismatch) blocking.push_back(&item);
  }
  if (blocking.empty()) return false;
  DiscardAll(steps, work);
  const MessageTable& texts = steps.context.log.texts();
  std::u16string text(AddedTextsFor(texts)[TextNotThisVersion]);
  constexpr size_t kNamed = 10;
  std::vector<std::u16string> named;
  for (const Work* item : blocking) {
    CountUnmatched(steps, *item);
    if (std::find(named.begin(), named.end(), item->shown) == named.end()) {
      named.push_back(item->shown);
    }
  }
  for (size_t i = 0; i < named.size() && i < kNamed; ++i) text += u"\n" + named[i];
  if (named.size() > kNamed) text += u"\n…";
  WarnNothingChanged(steps, text);
  return true;
}

// The install folder's free room, taken before anything is staged.
struct FreeRoom {
  bool known = false;
  uint64_t bytes = 0;
};

FreeRoom MeasureRoom(const RunSteps& steps) {
  FreeRoom room;
  room.known = steps.context.env.GetFreeBytes(steps.folder, &room.bytes).ok();
  return room;
}

bool HasRoom(const RunSteps& steps, std::vector<Work>* work, const FreeRoom& room) {
  if (!room.known || room.bytes > RoomNeeded(*work)) return true;
  DiscardAll(steps, work);
  for (const Work& item : *work) {
    if (item.state != EntryState::kToDo) continue;
    Report(steps, item, TextNoDiskSpace);
    ++steps.counters->failed;
  }
  WarnNothingChanged(steps, std::u16string(steps.context.log.texts()[TextNoDiskSpace]));
  return false;
}

// The bytes a record or new file has to read (its old file, the check)
// or write (its new one, the staging); the other entries have next to
// nothing to do.
uint64_t WorkSize(const Work& item, bool staging) {
  if (!item.loaded) return 0;
  if (item.kind == Kind::kRecord) {
    return staging ? item.record->newSize() : item.record->oldSize();
  }
  return item.kind == Kind::kNewFile ? item.new_file.size : 0;
}

// The bytes of an item's task in the check: its own, and its stage's when
// it is staged as soon as it is checked.
uint64_t CheckSize(const Work& item) {
  return WorkSize(item, false) + (item.early ? WorkSize(item, true) : 0);
}

// What an item's stage holds in memory at most: the old file's read-once
// cache (40 MiB at most), the output's blocks (8 MiB), and a delta segment
// inflated whole with its compressed bytes (8 MiB each at most; what it
// inflates to is bytes of the new version). The budget keeps a tree of
// large files within about the memory of one large apply and one more,
// however many workers run.
const uint64_t kStageBudgetBytes = 96ull << 20;
uint64_t StageCost(const Work& item) {
  const auto at_most = [](uint64_t bytes, uint64_t mib) { return std::min(bytes, mib << 20); };
  if (!item.loaded) return 0;
  if (item.kind == Kind::kRecord) {
    const PatchRecord& record = *item.record;
    return at_most(record.oldSize(), 40) + 2 * at_most(record.newSize(), 8) +
           at_most(record.deltaLength(), 8);
  }
  if (item.kind == Kind::kNewFile) {
    return 2 * at_most(item.new_file.size, 8) + at_most(item.new_file.delta_length, 8);
  }
  return 0;
}

// The order a pool takes count items in: the largest first, so that no big
// one starts last; none (in turn) when one thread takes them, so that the
// bars move on steadily.
template <typename SizeOf>
std::vector<size_t> LargestFirst(Env& env, size_t count, SizeOf size_of) {
  std::vector<size_t> order;
  if (PoolWorkers(env, count) > 1) order.resize(count);
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return size_of(a) > size_of(b); });
  return order;
}

// Every item of work on the pool, the largest first, the bars showing each
// at *position + its index + 1 in turn; *position moves past them. False
// when a task failed (the lowest such index is one by one's first).
bool RunOnPool(const RunSteps& steps, std::vector<Work>* work, bool staging, int* position,
               const std::function<bool(Work&)>& task) {
  const int first = *position;
  TaskPool pool(steps.context.env, steps.progress, [&](size_t index) {
    ShowProgress(steps, (*work)[index], first + static_cast<int>(index) + 1);
  });
  const auto size_of = [&](size_t i) {
    const Work& item = (*work)[i];
    return staging ? WorkSize(item, true) : CheckSize(item);
  };
  const std::vector<size_t> order = LargestFirst(steps.context.env, work->size(), size_of);
  // A stage counts against the budget in the pass that makes it.
  std::vector<uint64_t> costs(work->size());
  for (size_t i = 0; i < costs.size(); ++i) {
    const Work& item = (*work)[i];
    costs[i] = staging != item.early ? StageCost(item) : 0;
  }
  pool.SetBudget(kStageBudgetBytes, std::move(costs));
  const bool whole = pool.Run(work->size(), [&](size_t index) { return task((*work)[index]); },
                              order);
  *position += static_cast<int>(work->size());
  return whole;
}

// Stages every entry to do, on the pool; on a failure or a stop request
// everything staged goes again, so that nothing has changed. The failure
// reported is the first in order, as one by one.
bool StageAll(const RunSteps& steps, std::vector<Work>* work, int* position) {
  Env& env = steps.context.env;
  std::vector<char> failed(work->size(), 0);
  const auto stage = [&](Work& item) {
    if (item.state != EntryState::kToDo) return true;
    if (!item.early && env.StopRequest() != 0) return false;
    // An early item was staged, or failed to be, during the check.
    if (item.early ? item.staged : Stage(steps, &item)) return true;
    failed[&item - work->data()] = 1;
    return false;
  };
  const bool whole = RunOnPool(steps, work, true, position, stage);
  if (whole) return true;
  const auto first_failed = std::find(failed.begin(), failed.end(), 1);
  DiscardAll(steps, work);
  if (env.StopRequest() != 0 || first_failed == failed.end()) return false;
  Report(steps, (*work)[first_failed - failed.begin()], TextFailed);
  ++steps.counters->failed;
  WarnNothingChanged(steps,
                     std::u16string(AddedTextsFor(steps.context.log.texts())[TextNotPrepared]));
  return false;
}

// Old versions held through the commit, the largest first; each holds an
// open descriptor.
const size_t kMostHeld = 256;

// The records' renames are independent (each has a name of its own): they
// run at once on the pool, and the commit takes their outcomes in order,
// as if each had run in its turn. A file system may make a rename wait
// while it frees the old version, and a folder's sync wait behind that
// freeing: the largest old versions are held instead, to be freed once
// the folders are synced (FreeReplaced).
void RenameRecords(const RunSteps& steps, const std::vector<Work*>& order) {
  std::vector<Work*> records;
  for (Work* item : order) {
    const bool pending = item->state != EntryState::kDone && item->state != EntryState::kLeftAlone;
    if (item->kind == Kind::kRecord && pending) records.push_back(item);
  }
  if (records.empty()) return;
  // The largest old versions, the longest to free, first.
  const std::vector<size_t> largest_first = LargestFirst(
      steps.context.env, records.size(), [&](size_t i) { return WorkSize(*records[i], false); });
  std::vector<char> held(records.size(), 0);
  for (size_t k = 0; k < records.size() && k < kMostHeld; ++k) {
    held[largest_first.empty() ? k : largest_first[k]] = 1;
  }
  TaskPool pool(steps.context.env, steps.progress, [](size_t) {});
  pool.Run(records.size(), [&](size_t index) {
    Work& item = *records[index];
    item.renamed = steps.records.CommitStaged(steps.folder, item.staged_record, false,
                                              held[index] ? &item.replaced : nullptr);
    return true;
  }, largest_first);
}

// The old versions the renames held, freed at once on the pool.
void FreeReplaced(const RunSteps& steps, std::vector<Work>* work) {
  std::vector<Work*> held;
  for (Work& item : *work) {
    if (item.replaced != nullptr) held.push_back(&item);
  }
  if (held.empty()) return;
  TaskPool pool(steps.context.env, steps.progress, [](size_t) {});
  pool.Run(held.size(), [&](size_t index) {
    held[index]->replaced.reset();
    return true;
  });
}

// The folders at once on the pool: each sync waits on the disk alone.
void SyncFolders(const RunSteps& steps, std::set<std::string>* folders) {
  if (folders->empty()) return;
  const std::vector<std::string> relatives(folders->begin(), folders->end());
  folders->clear();
  TaskPool pool(steps.context.env, steps.progress, [](size_t) {});
  pool.Run(relatives.size(), [&](size_t index) {
    steps.records.SyncFolder(steps.folder, relatives[index]);
    return true;
  });
}

void CommitAll(const RunSteps& steps, std::vector<Work>* work, int* position) {
  std::vector<Work*> order;
  for (Work& item : *work) order.push_back(&item);
  SortForCommit(&order);
  // The records' new versions were synced when staged. The folders that the
  // records, the new files, the removals and the links change are synced
  // once each when all of that kind are done, before the next kind goes on;
  // a folder made or removed syncs its parent at once.
  std::set<std::string> folders_to_sync;
  int rank = -1;
  bool renamed = false;
  for (Work* item : order) {
    if (CommitRank(*item) != rank) {
      SyncFolders(steps, &folders_to_sync);
      rank = CommitRank(*item);
    }
    const bool batched = item->kind != Kind::kFolder;
    if (item->kind == Kind::kRecord && !renamed) {
      RenameRecords(steps, order);
      renamed = true;
    }
    ShowProgress(steps, *item, ++*position);
    if (item->state == EntryState::kDone) {
      if (item->kind == Kind::kRecord) {
        Report(steps, *item, TextSkip);
        ++steps.counters->skipped;
      }
      continue;
    }
    if (item->state == EntryState::kLeftAlone) {
      CountUnmatched(steps, *item);
      continue;
    }
    if (Commit(steps, item, batched ? &folders_to_sync : nullptr)) {
      CountDone(*item, steps.counters);
    } else {
      Discard(steps, item);  // a new version that did not go in place
      Report(steps, *item, TextFailed);
      ++steps.counters->failed;
    }
  }
  SyncFolders(steps, &folders_to_sync);
  FreeReplaced(steps, work);
}

}  // namespace

void ApplyEntriesOneByOne(const RunSteps& steps) {
  std::vector<Work> work = LoadEntries(steps);
  for (Work& item : work) {
    if (steps.context.env.StopRequest() != 0) return;
    steps.context.dialog.SetCaption(item.shown);
    item.state = Check(steps, item);
    if (item.state == EntryState::kDone) continue;
    if (item.state != EntryState::kToDo) {
      CountUnmatched(steps, item);
      continue;
    }
    // One entry at a time, each syncing its own folder: no record here.
    if (Stage(steps, &item) && Commit(steps, &item, nullptr)) {
      CountDone(item, steps.counters);
      continue;
    }
    Discard(steps, &item);
    steps.entries.RemoveMadeFolders(steps.folder);
    Report(steps, item, TextFailed);
    ++steps.counters->failed;
  }
}

// The record the stage takes first (the largest on a pool, the first in
// order on one thread) has its delta read while the files are checked.
void PrepareFirstStaged(const RunSteps& steps, std::vector<Work>* work) {
  const std::vector<size_t> order = LargestFirst(
      steps.context.env, work->size(), [&](size_t i) { return WorkSize((*work)[i], true); });
  for (size_t k = 0; k < work->size(); ++k) {
    Work& item = (*work)[order.empty() ? k : order[k]];
    if (item.loaded && item.kind == Kind::kRecord) {
      item.prepared = steps.records.PrepareRecord(*item.record);
      return;
    }
  }
}

std::string FolderOf(const Work& item) {
  std::string folder;
  std::string name;
  SplitEntryPath(item.path, &folder, &name);
  return folder;
}

// Every folder the run's items are in is swept before the check, so that
// nothing staged during the check can be taken for an interrupted run's
// leftover and removed. Returns the folders that exist.
std::set<std::string> SweepFolders(const RunSteps& steps, const std::vector<Work>& work) {
  std::set<std::string> folders;
  for (const Work& item : work) {
    if (item.loaded) folders.insert(FolderOf(item));
  }
  std::set<std::string> existing;
  for (const std::string& folder : folders) {
    if (steps.records.SweepFolder(steps.folder, folder)) existing.insert(folder);
  }
  steps.entries.EndSweeps();
  return existing;
}

// The items the check stages as soon as it finds them to do, while it
// checks the rest: records whose file keeps its mode (a mode entry for it
// is taken into its stage after the check), and new files in a folder that
// is there (one made meanwhile could change another entry's check). Only
// when the room is there for all of them, whatever the check finds: the
// free-room rule then passes, as it would after the check.
void MarkEarly(std::vector<Work>* work, const std::set<std::string>& existing,
               const FreeRoom& room) {
  if (room.known && room.bytes <= RoomNeeded(*work, true)) return;
  std::set<std::u16string> with_mode;
  for (const Work& item : *work) {
    if (item.kind == Kind::kMode && item.loaded) with_mode.insert(item.shown);
  }
  for (Work& item : *work) {
    if (!item.loaded) continue;
    if (item.kind == Kind::kRecord) item.early = with_mode.count(item.shown) == 0;
    if (item.kind == Kind::kNewFile) item.early = existing.count(FolderOf(item)) != 0;
  }
}

// Checks every item on the pool, staging the early ones found to do, until
// a check finds an item that will refuse the run: its stages would go.
bool CheckAll(const RunSteps& steps, std::vector<Work>* work, int* position) {
  Env& env = steps.context.env;
  std::atomic<bool> refusal_found{false};
  const auto check = [&](Work& item) {
    if (env.StopRequest() != 0) return false;
    item.state = Check(steps, item);
    // A mode entry of a file a record updates is no refusal: see
    // DeferModesOfUpdatedFiles.
    if (item.state == EntryState::kMismatch && item.kind != Kind::kMode) refusal_found = true;
    item.early = item.early && item.state == EntryState::kToDo && !refusal_found;
    if (item.early) {
      MutedProgress muted;  // its turn in the stage passes at once
      Stage(steps, &item);
    }
    return true;
  };
  PrepareFirstStaged(steps, work);
  const bool whole = RunOnPool(steps, work, false, position, check);
  for (Work& item : *work) {
    if (item.state != EntryState::kToDo) item.prepared.reset();
  }
  if (!whole) DiscardAll(steps, work);
  return whole;
}

bool RunAllOrNothing(const RunSteps& steps) {
  const PatchCatalogue& catalogue = steps.context.catalogue;
  std::vector<Work> work;
  for (const std::u16string& name : catalogue.names) {
    work.push_back(Load(steps, Kind::kRecord, name));
  }
  std::vector<Work> entries = LoadEntries(steps);
  std::move(entries.begin(), entries.end(), std::back_inserter(work));
  const int total = static_cast<int>(work.size());
  steps.context.dialog.SetBarRange(ControlId::IDC_TOTAL_PROGRESS, 0, 3 * total);
  int position = 0;
  // Nothing is staged before the room is taken, so it is the room a
  // check that stages nothing would find.
  const FreeRoom room = MeasureRoom(steps);
  MarkEarly(&work, SweepFolders(steps, work), room);
  if (!CheckAll(steps, &work, &position)) return false;
  DeferModesOfUpdatedFiles(&work);
  if (Refused(steps, &work) || !HasRoom(steps, &work, room)) return false;
  if (!StageAll(steps, &work, &position)) return false;
  CommitAll(steps, &work, &position);
  return true;
}

}  // namespace deltaup
