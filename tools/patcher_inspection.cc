#include "tools/patcher_inspection.h"

#include <cstdio>
#include <ostream>

#include "shell/resource_store.h"
#include "tools/default_icon.h"

namespace deltaup {

namespace {

// The patcher keeps the text of the last resource of a type it enumerates.
std::string LastTextOfType(const ResourceStore& store, std::string_view type) {
  std::vector<std::string_view> names = store.Names(type);
  if (names.empty()) return "";
  return TextLineOf(*store.Find(type, names.back()));
}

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

}  // namespace

std::string CrcHex(uint32_t crc) {
  char text[16];
  snprintf(text, sizeof text, "%08x", crc);
  return text;
}

std::string TextLineOf(ByteSpan bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size && bytes.data[i] != '\r' && bytes.data[i] != '\0'; ++i)
    text += static_cast<char>(bytes.data[i]);
  return text;
}

std::string FindRecordFault(const PatchRecord& record) {
  RecordProblem problem = record.FindProblem();
  if (problem != RecordProblem::kNone) return DescribeRecordProblem(problem);
  if (record.size() != record.DeltaOffset() + record.deltaLength())
    return "bytes follow the delta";
  if (record.reserved1() != 0 || record.reserved2() != 0) return "reserved fields are not 0";
  if (record.oldCrc() == 0) return "oldCrc is 0, which would pass an unreadable file";
  if (uint64_t{record.newSize()} + record.deltaLength() > UINT32_MAX)
    return "newSize + deltaLength overflow the patcher's 32-bit free-space check";
  return "";
}

PatcherInspection InspectPatcher(ByteSpan image) {
  PatcherInspection inspection;
  ResourceStore store = ResourceStore::Parse(image);
  if (!store.ok()) {
    inspection.problems.push_back("no resources: " + store.error());
    return inspection;
  }
  inspection.title = LastTextOfType(store, kTitleType);
  inspection.base_file = LastTextOfType(store, kBaseFileType);
  if (inspection.title.empty()) inspection.problems.push_back("no title (PATCH_TITLE)");
  if (inspection.base_file.empty())
    inspection.problems.push_back("no base file (PATCH_BASEFILE)");
  for (std::string_view name : store.Names(kPatchType)) {
    ByteSpan bytes = *store.Find(kPatchType, name);
    inspection.records.push_back({std::string(name), PatchRecord(bytes.data, bytes.size)});
    std::string fault = FindRecordFault(inspection.records.back().record);
    if (!fault.empty()) inspection.problems.push_back("record " + std::string(name) + ": " + fault);
  }
  if (inspection.records.empty()) inspection.problems.push_back("no patch records (PATCH)");
  CheckIcon(store, &inspection);
  return inspection;
}

void PrintInspection(std::ostream& out, const PatcherInspection& inspection) {
  out << "title: " << inspection.title << "\n"
      << "base file: " << inspection.base_file << "\n"
      << "icon: " << inspection.icon_size << " bytes\n"
      << "records: " << inspection.records.size() << "\n";
  if (!inspection.records.empty())
    out << "resource\tpath\toldSize\tnewSize\toldCrc\tdeltaLength\tinstructionCount\n";
  for (const InspectedRecord& entry : inspection.records) {
    const PatchRecord& record = entry.record;
    out << entry.name << "\t" << record.path() << "\t" << record.oldSize() << "\t"
        << record.newSize() << "\t" << CrcHex(record.oldCrc()) << "\t" << record.deltaLength()
        << "\t" << record.instructionCount() << "\n";
  }
  for (const std::string& problem : inspection.problems) out << "problem: " << problem << "\n";
}

}  // namespace deltaup
