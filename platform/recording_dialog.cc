/*
 * Turns the calls on a dialog into lines of text and answers its questions from values set
 * beforehand. The setters format one line and hand it to Record, which appends it under mutex_.
 * The same mutex guards the scripted answers. It is not recursive, so Record must not be called
 * with it held; BrowseInstallFolder and AskToStop therefore take their answer in an inner block
 * and record after it.
 */
#include "platform/recording_dialog.h"

#include <utility>

#include "platform/text_encoding.h"

namespace deltaup {
namespace {

std::string Quoted(std::u16string_view text) {
  return "\"" + Utf16ToUtf8(text) + "\"";
}

// The control's number, not its name, goes into the line: IDC_UPDATE gives 1005.
std::string Id(ControlId control) {
  return std::to_string(static_cast<int>(control));
}

}  // namespace

void RecordingDialog::AnswerBrowser(std::optional<std::string> folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  browser_answers_.push_back(std::move(folder));
}

// Returns a copy, so a test can look through it while the run thread goes on recording.
std::vector<std::string> RecordingDialog::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

void RecordingDialog::Record(std::string line) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(std::move(line));
}

void RecordingDialog::SetCaption(std::u16string_view text) {
  Record("caption " + Quoted(text));
}

// Just the size is recorded; the image bytes are not read, so a test may pass anything as the
// picture.
void RecordingDialog::SetIcon(const uint8_t*, size_t size) {
  Record("icon " + std::to_string(size) + " bytes");
}

void RecordingDialog::SetButtonText(ControlId button,
                                    std::u16string_view text) {
  Record("button-text " + Id(button) + " " + Quoted(text));
}

void RecordingDialog::SetButtonEnabled(ControlId button, bool enabled) {
  Record("enable " + Id(button) + (enabled ? " on" : " off"));
}

void RecordingDialog::SetBarRange(ControlId bar, int minimum, int maximum) {
  Record("range " + Id(bar) + " " + std::to_string(minimum) + ".." +
         std::to_string(maximum));
}

void RecordingDialog::SetBarPosition(ControlId bar, int position) {
  Record("position " + Id(bar) + " " + std::to_string(position));
}

void RecordingDialog::ShowMessageBox(std::u16string_view caption,
                                     std::u16string_view text,
                                     MessageBoxKind kind,
                                     MessageBoxOwner owner) {
  // Indexed by the value of MessageBoxKind, so the order here must follow that enum.
  const char* kinds[] = {"error ", "warning ", "information "};
  Record(std::string("box ") + kinds[static_cast<int>(kind)] +
         (owner == MessageBoxOwner::kDialog ? "dialog " : "none ") +
         Quoted(caption) + " " + Quoted(text));
}

void RecordingDialog::ClearCalls() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

void RecordingDialog::ShowNotice(std::u16string_view text) {
  Record("notice " + Quoted(text));
}

// An empty script and a scripted nullopt both come out as "cancel". The base file's name is left
// out of the line.
std::optional<std::string> RecordingDialog::BrowseInstallFolder(
    std::u16string_view title, std::u16string_view) {
  std::optional<std::string> answer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!browser_answers_.empty()) {
      answer = std::move(browser_answers_.front());
      browser_answers_.pop_front();
    }
  }
  Record("browse " + Quoted(title) + " -> " +
         (answer ? "\"" + *answer + "\"" : std::string("cancel")));
  return answer;
}

void RecordingDialog::AnswerStopQuestion(bool stop) {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_answer_ = stop;
}

void RecordingDialog::WhileAsking(std::function<void()> work) {
  std::lock_guard<std::mutex> lock(mutex_);
  while_asking_ = std::move(work);
}

void RecordingDialog::SetLabelText(ControlId label, std::u16string_view text) {
  Record("label " + Id(label) + " " + Quoted(text));
}

bool RecordingDialog::AskToStop(std::u16string_view caption, std::u16string_view question,
                                std::u16string_view stop, std::u16string_view go_on) {
  bool answer = false;
  std::function<void()> work;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Read before work runs: an AnswerStopQuestion made from inside work counts for the next
    // question, not this one.
    answer = stop_answer_;
    work = std::move(while_asking_);
  }
  // Run without the lock, since work may call this dialog itself; the lines it records come before
  // the ask-stop line.
  if (work) work();
  Record("ask-stop " + Quoted(caption) + " " + Quoted(question) + " " + Quoted(stop) + "/" +
         Quoted(go_on) + " -> " + (answer ? "stop" : "go on"));
  return answer;
}

void RecordingDialog::SetFolderRefusal(std::u16string_view text) {
  Record("folder-refusal " + Quoted(text));
}

}  // namespace deltaup
