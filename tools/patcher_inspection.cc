/*
 * Reads the resources of a patcher image into a PatcherInspection and prints it as text.
 * InspectPatcher gets a ResourceStore from the image, takes the texts and patch records from it,
 * then hands it to helpers that decode the release entries, the update mode and the icon. Once
 * there is a store, a fault does not stop the reading: faults gather as lines in problems, in the
 * order the checks run. PrintInspection works from the finished structure alone.
 */
#include "tools/patcher_inspection.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <iterator>
#include <ostream>

#include "shell/resource_store.h"
#include "tools/default_icon.h"
#include "tools/pe_image.h"
#include "tools/pe_resource_store.h"

namespace deltaup {

namespace {

// The patcher keeps the text of the last resource of a type it enumerates.
std::string LastTextOfType(const ResourceStore& store, std::string_view type) {
  std::vector<std::string_view> names = store.Names(type);
  if (names.empty()) return "";
  // The name was just listed by the store under this type, so Find is dereferenced without a test.
  // The same holds in the loops over Names below.
  return TextLineOf(*store.Find(type, names.back()));
}

// The size is recorded even when the data is not a PNG; it stays 0 only when there is no icon
// resource at all.
void CheckIcon(const ResourceStore& store, PatcherInspection* inspection) {
  std::optional<ByteSpan> icon = store.Find(kIconType, kIconName);
  if (!icon) {
    inspection->problems.push_back("no icon (ICON)");
    return;
  }
  inspection->icon_size = icon->size;
  if (!LooksLikePng(icon->data, icon->size))
    inspection->problems.push_back("the icon is not a PNG image");
}

// Every entry of one kind, read as the patcher reads it; each that does not
// read is a problem naming it.
template <class Entry, class Decode>
void ReadEntries(const ResourceStore& store, std::string_view type, Decode decode,
                 std::vector<Named<Entry>>* entries, std::vector<std::string>* problems) {
  for (std::string_view name : store.Names(type)) {
    ByteSpan bytes = *store.Find(type, name);
    Named<Entry> named{std::string(name), {}};
    std::string problem;
    // An entry that fails to decode is dropped from the list, so it is missing from the printed
    // table and from EntryCount; its problem line is the one trace of it.
    if (decode(bytes.data, bytes.size, &named.entry, &problem)) {
      entries->push_back(std::move(named));
    } else {
      problems->push_back(std::string(type) + " " + std::string(name) + ": " + problem);
    }
  }
}

void ReadUpdateMode(const ResourceStore& store, PatcherInspection* inspection) {
  std::optional<ByteSpan> mode = store.Find(kUpdateModeType, kUpdateModeName);
  // Set by presence, not by validity: a mode resource with unknown text still counts as there, so
  // PrintInspection does not add "(no mode entry)" for it.
  inspection->has_update_mode = mode.has_value();
  if (mode && !DecodeUpdateMode(mode->data, mode->size, &inspection->update_mode))
    inspection->problems.push_back("the update mode (PATCH_UPDATEMODE MODE) is neither "
                                   "ALL_OR_NOTHING nor PER_FILE");
}

// A patcher refuses to start with a kind of resource it does not know.
void CheckTypes(const ResourceStore& store, PatcherInspection* inspection) {
  const std::string_view known[] = {kTitleType, kBaseFileType,     kPatchType, kIconType,
                                    kNewFileType, kRemovedFileType, kLinkType, kModeType,
                                    kFolderType,  kUpdateModeType};
  for (std::string_view type : store.Types())
    if (std::find(std::begin(known), std::end(known), type) == std::end(known))
      inspection->problems.push_back("resources of an unknown type " + std::string(type));
}

// The order of these calls is the order of the problem lines, which the tests compare as a whole
// list: entries by kind, then the update mode, then unknown types.
void ReadReleaseEntries(const ResourceStore& store, PatcherInspection* inspection) {
  std::vector<std::string>* problems = &inspection->problems;
  ReadEntries(store, kNewFileType, DecodeNewFileEntry, &inspection->new_files, problems);
  ReadEntries(store, kRemovedFileType, DecodeRemovedFileEntry, &inspection->removed, problems);
  ReadEntries(store, kLinkType, DecodeLinkEntry, &inspection->links, problems);
  ReadEntries(store, kModeType, DecodeModeEntry, &inspection->modes, problems);
  ReadEntries(store, kFolderType, DecodeFolderEntry, &inspection->folders, problems);
  ReadUpdateMode(store, inspection);
  CheckTypes(store, inspection);
}

const char* FolderActionText(FolderEntry::Action action) {
  return action == FolderEntry::kCreate ? "create" : "remove";
}

// One table per kind there is: a heading with the count, the columns, a
// line per entry.
template <class Entry, class Line>
void PrintEntryTable(std::ostream& out, const char* heading, const char* columns,
                     const std::vector<Named<Entry>>& entries, Line line) {
  if (entries.empty()) return;
  out << heading << ": " << entries.size() << "\n" << columns << "\n";
  for (const Named<Entry>& named : entries) out << named.resource << "\t" << line(named.entry) << "\n";
}

void PrintEntries(std::ostream& out, const PatcherInspection& inspection) {
  // Joins the parts with tabs, adding one before a part as soon as the text is not empty. An empty
  // part after the path therefore keeps its column: "out", "", "/etc" gives "out", two tabs,
  // "/etc".
  const auto tab = [](auto... parts) {
    std::string text;
    ((text += (text.empty() ? "" : "\t") + std::string(parts)), ...);
    return text;
  };
  const auto number = [](uint32_t value) { return std::to_string(value); };
  PrintEntryTable(out, "new files", "resource\tpath\tsize\tmode\tdeltaLength",
                  inspection.new_files, [&](const NewFileEntry& e) {
                    return tab(e.path, number(e.size), OctalMode(e.mode), number(e.delta_length));
                  });
  PrintEntryTable(out, "removed files", "resource\tpath\tsize\tcrc", inspection.removed,
                  [&](const RemovedFileEntry& e) {
                    return tab(e.path, number(e.size), CrcHex(e.crc));
                  });
  PrintEntryTable(out, "links", "resource\tpath\toldTarget\tnewTarget\tmayLeaveTree",
                  inspection.links, [&](const LinkEntry& e) {
                    // The flag is one bit of the flags field, so it is masked out rather than
                    // compared with the whole value.
                    const bool leaves = (e.flags & LinkEntry::kMayLeaveTree) != 0;
                    return tab(e.path, e.old_target, e.new_target, leaves ? "yes" : "no");
                  });
  PrintEntryTable(out, "mode changes", "resource\tpath\tsize\tcrc\toldMode\tnewMode",
                  inspection.modes, [&](const ModeEntry& e) {
                    return tab(e.path, number(e.size), CrcHex(e.crc), OctalMode(e.old_mode),
                               OctalMode(e.new_mode));
                  });
  PrintEntryTable(out, "folders", "resource\tpath\taction", inspection.folders,
                  [&](const FolderEntry& e) { return tab(e.path, FolderActionText(e.action)); });
}

}  // namespace

std::string OctalMode(uint32_t mode) {
  char text[8];
  // The width is a minimum with zero padding: 0644 gives "0644", 0 gives "0000" and 04755 gives
  // "4755".
  snprintf(text, sizeof text, "%04o", mode);
  return text;
}

std::string UpdateModeText(UpdateMode mode) {
  return mode == UpdateMode::kAllOrNothing ? "ALL_OR_NOTHING" : "PER_FILE";
}

std::string CrcHex(uint32_t crc) {
  char text[16];
  // Zero padding keeps the width fixed whatever the value: 0x1234 becomes "00001234".
  snprintf(text, sizeof text, "%08x", crc);
  return text;
}

std::string TextLineOf(ByteSpan bytes) {
  std::string text;
  // The size is tested before the byte is read, so text without a terminator ends with the
  // resource. A line feed alone does not end it: "Demo\r\n" gives "Demo", but "ab\nc\r" keeps its
  // line feed.
  for (size_t i = 0; i < bytes.size && bytes.data[i] != '\r' && bytes.data[i] != '\0'; ++i)
    text += static_cast<char>(bytes.data[i]);
  return text;
}

// Reports the first fault found, so the order matters: FindProblem goes first, and the checks
// after it use the fields of a record it accepted.
std::string FindRecordFault(const PatchRecord& record) {
  RecordProblem problem = record.FindProblem();
  if (problem != RecordProblem::kNone) return DescribeRecordProblem(problem);
  // The delta must end exactly where the record does. With the delta at offset 40 and 5 bytes
  // long, a record of 45 bytes passes and one of 46 does not.
  if (record.size() != record.DeltaOffset() + record.deltaLength())
    return "bytes follow the delta";
  if (record.reserved1() != 0 || record.reserved2() != 0) return "reserved fields are not 0";
  if (record.oldCrc() == 0) return "oldCrc is 0, which would pass an unreadable file";
  return "";
}

PatcherInspection InspectPatcher(ByteSpan image) {
  PatcherInspection inspection;
  // A Windows patcher carries its resources in its resource section.
  std::deque<std::string> texts;
  std::string error;
  // The two readers report failure differently: the PE reader through error, the parser through
  // the store's own state. The next step folds both into error, so one test covers them. A reader
  // that returns no store must have set error, because the store is dereferenced after that test.
  std::optional<ResourceStore> read = LooksLikePeFile(image)
                                          ? ReadPeResourceStore(image, &texts, &error)
                                          : ResourceStore::Parse(image);
  if (read && !read->ok()) error = read->error();
  if (!error.empty()) {
    inspection.problems.push_back("no resources: " + error);
    return inspection;
  }
  const ResourceStore& store = *read;
  inspection.title = LastTextOfType(store, kTitleType);
  inspection.base_file = LastTextOfType(store, kBaseFileType);
  if (inspection.title.empty()) inspection.problems.push_back("no title (PATCH_TITLE)");
  if (inspection.base_file.empty())
    inspection.problems.push_back("no base file (PATCH_BASEFILE)");
  for (std::string_view name : store.Names(kPatchType)) {
    ByteSpan bytes = *store.Find(kPatchType, name);
    // The record is kept before it is checked, so a faulty one is still listed beside its problem.
    // The name is copied into a string of its own; the record keeps pointing into the image.
    inspection.records.push_back({std::string(name), PatchRecord(bytes.data, bytes.size)});
    std::string fault = FindRecordFault(inspection.records.back().record);
    if (!fault.empty()) inspection.problems.push_back("record " + std::string(name) + ": " + fault);
  }
  ReadReleaseEntries(store, &inspection);
  // This has to follow the reading of records and entries. A faulty record counts, since it was
  // kept, but an undecodable entry does not: a patcher whose sole entry is a broken link gets that
  // link's problem and this one.
  if (inspection.records.empty() && inspection.EntryCount() == 0)
    inspection.problems.push_back("no patch records (PATCH) and no other entries");
  CheckIcon(store, &inspection);
  return inspection;
}

void PrintInspection(std::ostream& out, const PatcherInspection& inspection) {
  out << "title: " << inspection.title << "\n"
      << "base file: " << inspection.base_file << "\n"
      << "icon: " << inspection.icon_size << " bytes\n"
      << "records: " << inspection.records.size() << "\n";
  // The count is printed even when it is 0, the column line only when rows follow it.
  if (!inspection.records.empty())
    out << "resource\tpath\toldSize\tnewSize\toldCrc\tdeltaLength\tinstructionCount\n";
  for (const InspectedRecord& entry : inspection.records) {
    const PatchRecord& record = entry.record;
    out << entry.name << "\t" << record.path() << "\t" << record.oldSize() << "\t"
        << record.newSize() << "\t" << CrcHex(record.oldCrc()) << "\t" << record.deltaLength()
        << "\t" << record.instructionCount() << "\n";
  }
  out << "update mode: " << UpdateModeText(inspection.update_mode)
      << (inspection.has_update_mode ? "" : " (no mode entry)") << "\n";
  PrintEntries(out, inspection);
  for (const std::string& problem : inspection.problems) out << "problem: " << problem << "\n";
}

}  // namespace deltaup
