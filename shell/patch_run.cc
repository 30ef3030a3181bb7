#include "shell/patch_run.h"

#include <string>

#include "engine/patch_applier.h"
#include "engine/patch_record.h"
#include "engine/progress.h"
#include "shell/dialog_progress.h"
#include "shell/run_texts.h"

namespace deltaup {
namespace {

void EnableButtons(Dialog& dialog, bool enabled) {
  dialog.SetButtonEnabled(ControlId::IDC_UPDATE, enabled);
  dialog.SetButtonEnabled(ControlId::IDC_EXIT, enabled);
}

// The record's relative path as stored, for the caption and the report.
std::u16string TargetPath(const PatchRecord& record) {
  const char* path = record.path();
  std::u16string target;
  CopyTextLine(&target, ByteSpan{reinterpret_cast<const uint8_t*>(path),
                                 std::char_traits<char>::length(path)});
  return target;
}

void ApplyRecord(const PatchRunContext& context, PatchApplier& applier,
                 const std::string& folder, std::u16string_view name,
                 RunCounters* counters) {
  const std::optional<ByteSpan> bytes =
      context.resources.GetResource(u"PATCH", name);
  if (!bytes) {
    // GetResource has reported it; the file was not patched.
    ++counters->failed;
    return;
  }
  const PatchRecord record(bytes->data, bytes->size);
  const std::u16string target = TargetPath(record);
  context.dialog.SetCaption(target);
  const PatchResult result = applier.Apply(folder, record);
  if (std::optional<MessageIndex> message = CountResult(result, counters)) {
    context.log.ReportError(target, u"WorkThead",
                            context.log.texts()[*message], false);
  }
}

}  // namespace

std::optional<MessageIndex> CountResult(PatchResult result,
                                        RunCounters* counters) {
  switch (result) {
    case PatchResult::Updated:
      ++counters->updated;
      return std::nullopt;
    case PatchResult::Skipped:
      ++counters->skipped;
      return TextSkip;
    case PatchResult::FileNotFound:
      ++counters->failed;
      return TextFileNotFound;
    case PatchResult::CrcMismatch:
      ++counters->failed;
      return TextCrcMismatch;
    case PatchResult::Failed:
      ++counters->failed;
      return TextFailed;
    case PatchResult::NotEnoughDiskSpace:
      ++counters->failed;
      return TextNoDiskSpace;
  }
  return std::nullopt;
}

RunOutcome PatchRunThread(const PatchRunContext& context) {
  Dialog& dialog = context.dialog;
  const MessageTable& texts = context.log.texts();
  const PatchCatalogue& catalogue = context.catalogue;
  DialogProgress sink(dialog, context.env);
  PatchApplier applier(context.env, &sink);
  RunOutcome outcome;

  dialog.SetBarPosition(ControlId::IDC_TOTAL_PROGRESS, 0);
  dialog.SetBarPosition(ControlId::IDC_FILE_PROGRESS, 0);
  YieldTick(context.env);
  // The folder's native bytes go to the engine as they are.
  const std::optional<std::string> folder = dialog.BrowseInstallFolder(
      FormatLocateTitle(texts, catalogue.base_file), catalogue.base_file);
  if (!folder) {
    outcome.exit_code = -1;
    return outcome;
  }
  EnableButtons(dialog, false);
  const int total = static_cast<int>(catalogue.names.size());
  dialog.SetBarRange(ControlId::IDC_TOTAL_PROGRESS, 0, total);
  for (int i = 0; i < total; ++i) {
    dialog.SetBarPosition(ControlId::IDC_TOTAL_PROGRESS, i + 1);
    dialog.SetBarPosition(ControlId::IDC_FILE_PROGRESS, 0);
    YieldTick(context.env);
    ApplyRecord(context, applier, *folder, catalogue.names[i],
                &outcome.counters);
  }
  dialog.SetCaption(texts[TextDone]);
  const RunCounters& counts = outcome.counters;
  dialog.ShowMessageBox(texts[TextDone],
                        FormatRunSummary(texts, counts.updated, counts.skipped,
                                         counts.failed, total),
                        MessageBoxKind::kInformation, MessageBoxOwner::kDialog);
  EnableButtons(dialog, true);
  return outcome;
}

}  // namespace deltaup
