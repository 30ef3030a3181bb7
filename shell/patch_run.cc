#include "shell/patch_run.h"

#include <memory>
#include <string>

#include "engine/patch_applier.h"
#include "engine/patch_record.h"
#include "engine/progress.h"
#include "shell/added_texts.h"
#include "shell/dialog_progress.h"
#include "shell/main_dialog_texts.h"
#include "shell/release_run.h"
#include "shell/task_pool.h"
#include "platform/text_encoding.h"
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

// A record cut short by a stop request is neither counted nor reported:
// it was not tried to its end, and a run again finishes it.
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
  if (result != PatchResult::Updated && context.env.StopRequest() != 0) return;
  if (std::optional<MessageIndex> message = CountResult(result, counters)) {
    // "WorkThead", misspelt, is the tag the report has always had.
    context.log.ReportError(target, u"WorkThead",
                            context.log.texts()[*message], false);
  }
}

// Holds the install folder for the run. A folder that cannot be locked for
// another reason (a file system without locks) is updated unlocked, as it
// would be without this guard.
bool LockInstallFolder(const PatchRunContext& context, const std::string& folder,
                       std::unique_ptr<FolderLock>* lock) {
  if (context.env.LockFolder(folder, lock).code() != Status::kBusy) return true;
  const MessageTable& texts = context.log.texts();
  context.dialog.ShowMessageBox(texts[TextError],
                                AddedTextsFor(texts)[TextFolderBusy],
                                MessageBoxKind::kError, MessageBoxOwner::kDialog);
  return false;
}

// The two count lines, the entries' line when the release carries any,
// and where the report is when this run wrote one; a warning when any
// file failed.
void ShowSummary(const PatchRunContext& context, const PatchCatalogue& catalogue,
                 const RunCounters& counts) {
  const MessageTable& texts = context.log.texts();
  const int total = static_cast<int>(catalogue.names.size());
  std::u16string text = FormatRunSummary(texts, counts.updated, counts.skipped,
                                         counts.failed, total);
  // What went wrong first, then the counts.
  if (counts.failed > 0) text = FormatFailedSentence(texts, counts.failed) + u"\n\n" + text;
  if (catalogue.EntryCount() > 0) {
    text += FormatEntryCounts(texts, counts.created, counts.removed, counts.linked);
  }
  if (std::optional<std::string> report = context.log.WrittenThisRun()) {
    text += FormatAddedText(texts, TextReportAt, Utf8ToUtf16(*report)) + u"\n";
  }
  context.dialog.ShowMessageBox(
      texts[TextDone], text,
      counts.failed > 0 ? MessageBoxKind::kWarning : MessageBoxKind::kInformation,
      MessageBoxOwner::kDialog);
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
  YieldCounter yields(context.env);
  DialogProgress sink(dialog, yields);
  // A record checked or staged on a pool reports to its place in the pool,
  // which shows one record at a time.
  PoolProgress progress(sink);
  PatchApplier applier(context.env, &progress);
  RunOutcome outcome;

  dialog.SetBarPosition(ControlId::IDC_TOTAL_PROGRESS, 0);
  dialog.SetBarPosition(ControlId::IDC_FILE_PROGRESS, 0);
  yields.YieldTick();
  // The folder's native bytes go to the engine as they are.
  const std::optional<std::string> folder = dialog.BrowseInstallFolder(
      FormatLocateTitle(texts, catalogue.base_file), catalogue.base_file);
  if (!folder) {
    outcome.exit_code = -1;
    return outcome;
  }
  EnableButtons(dialog, false);
  std::unique_ptr<FolderLock> lock;
  if (!LockInstallFolder(context, *folder, &lock)) {
    EnableButtons(dialog, true);
    outcome.exit_code = kFolderBusy;
    return outcome;
  }
  context.log.SetFallbackFolder(*folder);
  context.env.CatchStopRequests();
  const int total = static_cast<int>(catalogue.names.size());
  EntryApplier entry_applier(context.env, LinkedDeltaDriver(), &progress);
  const RunSteps steps{context, applier, entry_applier, *folder, &outcome.counters, sink};
  bool summary = true;
  if (catalogue.update_mode == UpdateMode::kAllOrNothing) {
    summary = RunAllOrNothing(steps);
  } else {
    dialog.SetBarRange(ControlId::IDC_TOTAL_PROGRESS, 0, total);
    for (int i = 0; i < total && context.env.StopRequest() == 0; ++i) {
      dialog.SetBarPosition(ControlId::IDC_TOTAL_PROGRESS, i + 1);
      dialog.SetBarPosition(ControlId::IDC_FILE_PROGRESS, 0);
      yields.YieldTick();
      ApplyRecord(context, applier, *folder, catalogue.names[i],
                  &outcome.counters);
    }
    ApplyEntriesOneByOne(steps);
  }
  outcome.stop_signal = context.env.StopRequest();
  if (outcome.stop_signal != 0) {
    // Every file is old or new; what the step in flight made is gone.
    dialog.ShowMessageBox(texts[TextError], AddedTextsFor(texts)[TextInterrupted],
                          MessageBoxKind::kWarning, MessageBoxOwner::kDialog);
    EnableButtons(dialog, true);
    return outcome;
  }
  dialog.SetCaption(texts[TextDone]);
  if (summary) ShowSummary(context, catalogue, outcome.counters);
  EnableButtons(dialog, true);
  return outcome;
}

}  // namespace deltaup
