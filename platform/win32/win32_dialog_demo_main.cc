// deltaup-win32-demo: the Win32 dialog over a simulated run, for trying the
// window by hand, for the dialog test under Wine and for screenshots. Its
// title, base file, icon and number of records come from its own resources
// (make it a patcher with `deltaup make --patcher`); its texts and rules are
// the patcher's, in English. Update asks for a folder holding the base file,
// prints "folder PATH" on standard output, moves both bars through the
// records, puts a stand-in file for each in place and shows a summary; exit
// ends with 0, a run stopped from the close box with 130.
//   deltaup-win32-demo [--step-ms MS]
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/module_resources.h"
#include "platform/win32/win32_dialog_host.h"
#include "shell/added_texts.h"
#include "shell/main_dialog_run_view.h"
#include "shell/main_dialog_texts.h"
#include "shell/message_tables.h"
#include "shell/run_texts.h"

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

  bool stopped() const { return stopped_; }

  void OnInitDialog(Dialog& dialog) override {
    dialog.SetCaption(resources_.title);
    if (resources_.icon != nullptr) dialog.SetIcon(resources_.icon->data, resources_.icon->size);
    dialog.SetButtonText(ControlId::IDC_UPDATE, texts_[TextUpdate]);
    dialog.SetButtonText(ControlId::IDC_EXIT, texts_[TextExit]);
    dialog.SetLabelText(ControlId::IDC_INTRO_LINE,
                        FormatIntroLine(texts_, resources_.title,
                                        static_cast<int32_t>(resources_.records.size())));
    dialog.SetFolderRefusal(FormatAddedText(texts_, TextWrongFolder, resources_.base_file));
  }

  void OnUpdateClicked() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (running_) return;  // one run at a time
      running_ = true;
    }
    HANDLE thread = CreateThread(nullptr, 0, RunThread, this, 0, nullptr);
    if (thread == nullptr) {
      std::lock_guard<std::mutex> lock(mutex_);
      running_ = false;
      return;
    }
    SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL);
    CloseHandle(thread);
  }

  void OnExitClicked() override { host_.EndDialog(0); }

  // As the patcher's: idle, exit; during a run, the stop question.
  void OnCloseClicked() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!running_) {
        host_.EndDialog(0);
        return;
      }
      if (asking_) return;
      asking_ = true;
    }
    const AddedTextTable& added = AddedTextsFor(texts_);
    const bool stop = host_.dialog().AskToStop(resources_.title, added[TextStopQuestion],
                                               added[TextStop], added[TextContinue]);
    std::printf("asked: %s\n", stop ? "stop" : "continue");
    std::fflush(stdout);
    std::lock_guard<std::mutex> lock(mutex_);
    asking_ = false;
    if (!stop) return;
    if (!running_) {
      host_.EndDialog(0);
      return;
    }
    stop_requested_ = true;
  }

 private:
  static DWORD WINAPI RunThread(void* self) {
    DemoEvents* events = static_cast<DemoEvents*>(self);
    events->Run(events->host_.dialog());
    std::lock_guard<std::mutex> lock(events->mutex_);
    events->running_ = false;
    return 0;
  }

  // Each record's stand-in, a file of the record's name in the folder,
  // becomes "new": written aside, then renamed over the old one, so that
  // it is old or new whenever the run stops.
  bool PutInPlace(const std::wstring& folder, const std::u16string& record) {
    const std::wstring target = folder + L"\\" + std::wstring(record.begin(), record.end());
    const std::wstring aside = target + L".new";
    HANDLE file = CreateFileW(aside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool wrote = WriteFile(file, "new\n", 4, &written, nullptr) && written == 4;
    CloseHandle(file);
    if (wrote && MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    DeleteFileW(aside.c_str());
    return false;
  }

  bool StopRequested() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_requested_;
  }

  void Run(Dialog& window) {
    const std::optional<std::string> folder = window.BrowseInstallFolder(
        FormatLocateTitle(texts_, resources_.base_file), resources_.base_file);
    if (!folder) {
      std::printf("cancelled\n");
      std::fflush(stdout);
      return;
    }
    std::printf("folder %s\n", folder->c_str());
    std::fflush(stdout);
    const std::wstring wide_folder = Utf8ToWide(*folder);
    RunView dialog(window, texts_, 1);
    dialog.SetButtonEnabled(ControlId::IDC_UPDATE, false);
    dialog.SetButtonEnabled(ControlId::IDC_EXIT, false);
    const int records = static_cast<int>(resources_.records.size());
    dialog.SetBarRange(ControlId::IDC_TOTAL_PROGRESS, 0, records);
    int updated = 0;
    int failed = 0;
    for (int i = 0; i < records && !StopRequested(); ++i) {
      dialog.SetBarPosition(ControlId::IDC_TOTAL_PROGRESS, i + 1);
      dialog.SetBarPosition(ControlId::IDC_FILE_PROGRESS, 0);
      dialog.SetCaption(resources_.records[i]);
      bool stopped = false;
      for (int percent = 0; percent <= 100 && !stopped; ++percent) {
        dialog.SetBarPosition(ControlId::IDC_FILE_PROGRESS, percent);
        Sleep(static_cast<DWORD>(step_ms_));
        stopped = StopRequested();
      }
      if (stopped) break;  // the record in flight stays old
      if (PutInPlace(wide_folder, resources_.records[i])) {
        ++updated;
      } else {
        ++failed;
      }
    }
    if (StopRequested()) {
      // Ends the dialog as the patcher does, which then exits with 130.
      stopped_ = true;
      dialog.ShowMessageBox(texts_[TextError], AddedTextsFor(texts_)[TextInterrupted],
                            MessageBoxKind::kWarning, MessageBoxOwner::kDialog);
      std::printf("run stopped\n");
      std::fflush(stdout);
      host_.EndDialog(0);
      return;
    }
    dialog.SetCaption(texts_[TextDone]);
    std::u16string summary = FormatRunSummary(texts_, updated, 0, failed, records);
    if (failed > 0) summary = FormatFailedSentence(texts_, failed) + u"\n\n" + summary;
    dialog.ShowMessageBox(texts_[TextDone], summary,
                          failed > 0 ? MessageBoxKind::kWarning : MessageBoxKind::kInformation,
                          MessageBoxOwner::kDialog);
    dialog.SetButtonEnabled(ControlId::IDC_UPDATE, true);
    dialog.SetButtonEnabled(ControlId::IDC_EXIT, true);
    std::printf("run ended\n");
    std::fflush(stdout);
  }

  static std::wstring Utf8ToWide(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0);
    std::wstring wide(static_cast<size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          size);
    return wide;
  }

  DialogHost& host_;
  const DemoResources& resources_;
  const MessageTable& texts_ = EnglishMessages();
  const int step_ms_;
  std::mutex mutex_;
  bool running_ = false;
  bool asking_ = false;
  bool stop_requested_ = false;
  std::atomic<bool> stopped_{false};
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
  const int code = host->RunModal(events);
  return events.stopped() ? 130 : code;
}
