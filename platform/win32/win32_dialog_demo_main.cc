// deltaup-win32-demo: the Win32 dialog over a simulated run, for trying the
// window by hand, for the dialog test under Wine and for screenshots. Its
// title, base file, icon and number of records come from its own resources
// (make it a patcher with `deltaup make --patcher`). Update asks for a folder
// holding the base file, prints "folder PATH" on standard output, moves both
// bars through the records and shows a summary; exit ends with 0.
//   deltaup-win32-demo [--step-ms MS]
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/module_resources.h"
#include "platform/win32/win32_dialog_host.h"

namespace deltaup {
namespace {

struct DemoResources {
  std::u16string title;
  std::u16string base_file;
  std::vector<std::u16string> records;
  const ModuleResource* icon = nullptr;
};

std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A resource text up to its CR.
std::u16string TextLine(const ModuleResource& resource) {
  std::u16string text;
  for (size_t i = 0; i < resource.size && resource.data[i] != '\r' && resource.data[i] != 0; ++i)
    text.push_back(resource.data[i]);
  return text;
}

DemoResources Gather(const ModuleResources& read) {
  DemoResources found;
  for (const ModuleResource& resource : read.resources) {
    if (resource.type == "PATCH_TITLE") found.title = TextLine(resource);
    if (resource.type == "PATCH_BASEFILE") found.base_file = TextLine(resource);
    if (resource.type == "PATCH") found.records.push_back(Widen(resource.name));
    if (resource.type == "ICON") found.icon = &resource;
  }
  return found;
}

class DemoEvents : public DialogEvents {
 public:
  DemoEvents(DialogHost& host, const DemoResources& resources, int step_ms)
      : host_(host), resources_(resources), step_ms_(step_ms) {}

  void OnInitDialog(Dialog& dialog) override {
    dialog.SetCaption(resources_.title);
    if (resources_.icon != nullptr) dialog.SetIcon(resources_.icon->data, resources_.icon->size);
    dialog.SetButtonText(ControlId::IDC_UPDATE, u"Update");
    dialog.SetButtonText(ControlId::IDC_EXIT, u"Exit");
  }

  void OnUpdateClicked() override {
    if (running_) return;  // one run at a time
    running_ = true;
    HANDLE thread = CreateThread(nullptr, 0, RunThread, this, 0, nullptr);
    if (thread == nullptr) {
      running_ = false;
      return;
    }
    SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL);
    CloseHandle(thread);
  }

  void OnExitClicked() override { host_.EndDialog(0); }

 private:
  static DWORD WINAPI RunThread(void* self) {
    DemoEvents* events = static_cast<DemoEvents*>(self);
    events->Run(events->host_.dialog());
    return 0;
  }

  void Run(Dialog& dialog) {
    const std::optional<std::string> folder = dialog.BrowseInstallFolder(
        u"Please locate " + resources_.base_file + u".", resources_.base_file);
    if (!folder) {
      std::printf("cancelled\n");
      std::fflush(stdout);
      running_ = false;
      return;
    }
    std::printf("folder %s\n", folder->c_str());
    std::fflush(stdout);
    dialog.SetButtonEnabled(ControlId::IDC_UPDATE, false);
    dialog.SetButtonEnabled(ControlId::IDC_EXIT, false);
    const int records = static_cast<int>(resources_.records.size());
    dialog.SetBarRange(ControlId::IDC_TOTAL_PROGRESS, 0, records);
    for (int i = 0; i < records; ++i) {
      dialog.SetBarPosition(ControlId::IDC_TOTAL_PROGRESS, i + 1);
      dialog.SetBarPosition(ControlId::IDC_FILE_PROGRESS, 0);
      dialog.SetCaption(resources_.records[i]);
      for (int percent = 0; percent <= 100; ++percent) {
        dialog.SetBarPosition(ControlId::IDC_FILE_PROGRESS, percent);
        Sleep(static_cast<DWORD>(step_ms_));
      }
    }
    const std::u16string n = Widen(std::to_string(records));
    dialog.SetCaption(u"Done");
    dialog.ShowMessageBox(u"Done", u"Ok\t" + n + u"/" + n + u"\nSkip\t0 (0/0)\n",
                          MessageBoxKind::kInformation, MessageBoxOwner::kDialog);
    dialog.SetButtonEnabled(ControlId::IDC_UPDATE, true);
    dialog.SetButtonEnabled(ControlId::IDC_EXIT, true);
    std::printf("run ended\n");
    std::fflush(stdout);
    running_ = false;
  }

  DialogHost& host_;
  const DemoResources& resources_;
  const int step_ms_;
  std::atomic<bool> running_{false};
};

}  // namespace
}  // namespace deltaup

int main(int argc, char** argv) {
  int step_ms = 10;
  if (argc == 3 && std::strcmp(argv[1], "--step-ms") == 0) {
    step_ms = std::atoi(argv[2]);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: deltaup-win32-demo [--step-ms MS]\n");
    return 2;
  }
  const deltaup::ModuleResources read = deltaup::ReadModuleResources();
  const deltaup::DemoResources resources = deltaup::Gather(read);
  std::unique_ptr<deltaup::DialogHost> host = deltaup::OpenWin32DialogHost();
  if (!read.error.empty() || resources.title.empty() || resources.base_file.empty()) {
    host->dialog().ShowMessageBox(u"Error", u"[Init]:\n\nno patcher resources\n",
                                  deltaup::MessageBoxKind::kError, deltaup::MessageBoxOwner::kNone);
    return -1;
  }
  deltaup::DemoEvents events(*host, resources, step_ms);
  return host->RunModal(events);
}
