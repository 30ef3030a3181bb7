/*
 * Brings up the patcher from its resources: Run reads the catalogue, picks the language, and
 * either reports what is missing or shows the main dialog. The dialog is kept after it closes, so
 * callers can still ask it how the last run ended, and ConsoleExitStatus turns that answer into an
 * exit status.
 */
#include "shell/patcher.h"

#include <string>
#include <utility>

#include "platform/text_encoding.h"
#include "shell/added_texts.h"
#include "shell/message_tables.h"

namespace deltaup {

Patcher::Patcher(Env& env, DialogHost& host, ByteSpan image)
    : Patcher(env, host, ResourceStore::Parse(image)) {}

// Members are built in the order the class declares them: log_ and store_ have to stay ahead of
// resources_, which is made from both.
Patcher::Patcher(Env& env, DialogHost& host, ResourceStore resources)
    : env_(env),
      host_(host),
      store_(std::move(resources)),
      log_(env, host.dialog()),
      resources_(store_, log_) {}

int Patcher::Run() {
  // Boxes raised while the catalogue is read are captioned in English.
  catalogue_ = ReadPatchCatalogue(resources_);
  log_.SetMessageTable(SelectMessageTable(env_.LocaleName()));
  const std::optional<ByteSpan> icon = LoadProgramIcon(store_);
  const std::u16string errors = FindStartupErrors(catalogue_, icon);
  if (!errors.empty()) {
    log_.ReportError(std::nullopt, u"Init", errors, true);
    if (!store_.ok()) TellDamagedPatcher();
    return -1;
  }
  // The icon may be dereferenced only because FindStartupErrors was given it and found nothing
  // missing.
  main_dialog_.emplace(env_, host_, catalogue_, *icon, resources_, log_);
  host_.RunModal(*main_dialog_);
  return 0;
}

// A cut or damaged download is the usual cause of a patcher without its
// records: say what to do about it, with the store's own reason.
void Patcher::TellDamagedPatcher() {
  const MessageTable& texts = log_.texts();
  host_.dialog().ShowMessageBox(
      texts[TextError],
      FormatAddedText(texts, TextPatcherDamaged, Utf8ToUtf16(store_.error())),
      MessageBoxKind::kError, MessageBoxOwner::kNone);
}

std::optional<RunOutcome> Patcher::LastEndedRun() {
  if (!main_dialog_) return std::nullopt;
  return main_dialog_->LastEndedRun();
}

std::optional<RunOutcome> Patcher::WaitForLastRun() {
  if (!main_dialog_) return std::nullopt;
  return main_dialog_->WaitForLastRun();
}

int ConsoleExitStatus(int startup_code,
                      const std::optional<RunOutcome>& last_run) {
  if (startup_code != 0) return 255;
  // The order matters: a signal outranks the rest, so 15 gives 143, and a busy folder must be
  // caught before the next test turns its code into 2.
  if (last_run && last_run->stop_signal != 0) return 128 + last_run->stop_signal;
  if (last_run && last_run->exit_code == kFolderBusy) return 3;
  if (!last_run || last_run->exit_code != 0) return 2;
  return last_run->counters.failed > 0 ? 1 : 0;
}

}  // namespace deltaup
