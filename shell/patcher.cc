#include "shell/patcher.h"

#include <string>

#include "shell/message_tables.h"

namespace deltaup {

Patcher::Patcher(Env& env, DialogHost& host, ByteSpan image)
    : env_(env),
      host_(host),
      store_(ResourceStore::Parse(image)),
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
    return -1;
  }
  main_dialog_.emplace(env_, host_, catalogue_, *icon, resources_, log_);
  host_.RunModal(*main_dialog_);
  return 0;
}

std::optional<RunOutcome> Patcher::WaitForLastRun() {
  if (!main_dialog_) return std::nullopt;
  return main_dialog_->WaitForLastRun();
}

int ConsoleExitStatus(int startup_code,
                      const std::optional<RunOutcome>& last_run) {
  if (startup_code != 0) return 255;
  if (!last_run || last_run->exit_code != 0) return 2;
  return last_run->counters.failed > 0 ? 1 : 0;
}

}  // namespace deltaup
