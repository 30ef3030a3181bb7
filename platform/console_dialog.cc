/*
 * Runs the patch dialog on a console: progress comes out as two redrawn bars or as plain lines,
 * and the install folder comes from an option or a prompt. RunModal starts the work through the
 * events object, then sleeps on changed_ until the run is over or EndDialog is called. mutex_
 * guards the bars, texts and flags, so reports may come from another thread. DrawBars and
 * LeaveBars expect it to be held already, while EndRun and EndDialog take it themselves.
 */
#include "platform/console_dialog.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <utility>

#include "platform/console_terminal.h"
#include "platform/placeholder_text.h"
#include "platform/text_encoding.h"

namespace deltaup {
namespace {

constexpr int kBarWidth = 30;
// Longer captions show their end, so that a bar line never wraps.
constexpr size_t kCaptionWidth = 40;

// Position 50 in a range of 0 to 200 gives 50 * 30 / 200 = 7 filled cells and 23 dashes. An empty
// or reversed range gives an empty bar.
std::string BarText(int minimum, int maximum, int position) {
  const int span = maximum - minimum;
  // std::clamp needs ordered bounds, so a maximum below the minimum is raised to it.
  const int clamped = std::clamp(position, minimum, std::max(minimum, maximum));
  const int filled =
      span > 0 ? static_cast<int>(int64_t{clamped - minimum} * kBarWidth / span)
               : 0;
  return "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') +
         "]";
}

// Lengths are in UTF-16 units: a caption of 41 becomes three dots and its last 37, which is 40
// again.
std::string CaptionTail(std::u16string_view caption) {
  if (caption.size() <= kCaptionWidth) return Utf16ToUtf8(caption);
  return "..." + Utf16ToUtf8(caption.substr(caption.size() - (kCaptionWidth - 3)));
}

std::string RecordCount(int position, int maximum) {
  return std::to_string(position) + "/" + std::to_string(maximum);
}

// "~" and "~/…" as a shell would read them; "~user" is left as it is.
std::string ExpandHome(const std::string& path, const std::string& home) {
  // With home "/home/u", "~/Games" becomes "/home/u/Games". An unknown home leaves the path alone.
  if (home.empty() || path.empty() || path[0] != '~') return path;
  if (path.size() == 1 || path[1] == '/') return home + path.substr(1);
  return path;
}

// The folder of a path that names the base file itself ("…/Game.exe").
std::optional<std::string> FolderOfBaseFile(const std::string& path,
                                            std::u16string_view base_file) {
  const std::optional<std::string> name = NarrowToBytes(base_file);
  if (!name || name->empty()) return std::nullopt;
  // A bare file name has no folder part, so it means the current folder.
  if (path == *name) return std::string(".");
  // The slash belongs to the tail, so for "Game.exe" the path "g/Game.exe" gives "g" while
  // "g/MyGame.exe" does not match.
  const std::string tail = "/" + *name;
  if (path.size() <= tail.size() ||
      path.compare(path.size() - tail.size(), tail.size(), tail) != 0) {
    return std::nullopt;
  }
  return path.substr(0, path.size() - tail.size());
}

}  // namespace

ConsoleDialog::ConsoleDialog(Options options) : options_(std::move(options)) {}

// Null for controls that are not bars, which the setters then ignore. The pointer leads to a
// guarded member, so use it under mutex_.
ConsoleDialog::Bar* ConsoleDialog::FindBar(ControlId bar) {
  if (bar == ControlId::IDC_TOTAL_PROGRESS) return &total_;
  if (bar == ControlId::IDC_FILE_PROGRESS) return &file_;
  return nullptr;
}

// Outside a run each caption is a line of its own. During a run a terminal redraws its bars at
// once, while other output gets one line per overall position, so repeated captions for the same
// record add nothing.
void ConsoleDialog::SetCaption(std::u16string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  caption_ = text;
  if (!run_active_) {
    LeaveBars();
    *options_.output << Utf16ToUtf8(text) << "\n" << std::flush;
  } else if (options_.terminal) {
    DrawBars();
  } else if (total_.position != line_printed_for_) {
    // The first caption after the overall bar moved names the new record.
    line_printed_for_ = total_.position;
    *options_.output << pass_ << RecordCount(total_.position, total_.maximum) << " "
                     << Utf16ToUtf8(text) << "\n"
                     << std::flush;
  }
}

void ConsoleDialog::SetLabelText(ControlId label, std::u16string_view text) {
  if (label != ControlId::IDC_RUN_PASS) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Keeps its own trailing space, so an empty pass leaves no gap in the lines it is put before.
  pass_ = text.empty() ? std::string() : Utf16ToUtf8(text) + " ";
}

void ConsoleDialog::SetIcon(const uint8_t*, size_t) {}

void ConsoleDialog::SetButtonText(ControlId, std::u16string_view) {}

// The exit button doubles as the run's marker: disabling it starts a run and enabling it ends one.
// Enabling it with no run active does nothing, so it cannot wake RunModal early.
void ConsoleDialog::SetButtonEnabled(ControlId button, bool enabled) {
  if (button != ControlId::IDC_EXIT) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!enabled) {
    run_active_ = true;
    // No position equals -1 in a run that counts from 0, so the first caption is printed even at
    // position 0.
    line_printed_for_ = -1;
  } else if (run_active_) {
    // The run has given the buttons back: the user could now click exit.
    run_active_ = false;
    LeaveBars();
    run_over_ = true;
    changed_.notify_all();
  }
}

void ConsoleDialog::SetBarRange(ControlId bar, int minimum, int maximum) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Bar* found = FindBar(bar)) {
    found->minimum = minimum;
    found->maximum = maximum;
    if (run_active_ && options_.terminal) DrawBars();
  }
}

void ConsoleDialog::SetBarPosition(ControlId bar, int position) {
  std::lock_guard<std::mutex> lock(mutex_);
  Bar* found = FindBar(bar);
  if (found == nullptr) return;
  // Stored even when nothing is drawn, so that the next draw and the plain lines use the latest
  // value.
  found->position = position;
  if (!run_active_ || !options_.terminal) return;
  // Reports come per block read or written: only the latest is kept, and
  // the bars are drawn again when due. The next record's caption draws
  // them at once.
  if (options_.now_milliseconds() - last_draw_ >= kRedrawMilliseconds) {
    DrawBars();
  }
}

void ConsoleDialog::ShowMessageBox(std::u16string_view caption,
                                   std::u16string_view text,
                                   MessageBoxKind kind, MessageBoxOwner) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (run_active_ && options_.terminal) DrawBars();  // the final positions
  LeaveBars();
  // Summaries, warnings among them, are the run's output; errors are not.
  std::ostream& out =
      kind == MessageBoxKind::kError ? *options_.errors : *options_.output;
  std::string body = Utf16ToUtf8(text);
  // Adds a line end only where the text lacks one, so no blank line follows.
  if (body.empty() || body.back() != '\n') body += "\n";
  out << Utf16ToUtf8(caption) << "\n" << body << std::flush;
}

void ConsoleDialog::ShowNotice(std::u16string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  LeaveBars();
  *options_.errors << Utf16ToUtf8(text) << "\n" << std::flush;
}

std::optional<std::string> ConsoleDialog::BrowseInstallFolder(
    std::u16string_view title, std::u16string_view base_file) {
  std::optional<std::string> folder = AskForFolder(title, base_file);
  // A cancelled choice ends the run, which lets RunModal wake. AskForFolder has released mutex_ by
  // now; EndRun locks it again, and a std::mutex must not be locked twice by one thread.
  if (!folder) EndRun();
  return folder;
}

// Tries the path as a folder first, then as the path of the base file inside one. The result has
// "~" already expanded.
std::optional<std::string> ConsoleDialog::InstallFolderOf(
    const std::string& typed, std::u16string_view base_file) {
  const std::string path = ExpandHome(typed, options_.home_folder);
  if (IsAcceptableInstallFolder(path, base_file, options_.is_readable_file)) {
    return path;
  }
  const std::optional<std::string> folder = FolderOfBaseFile(path, base_file);
  if (folder && IsAcceptableInstallFolder(*folder, base_file,
                                          options_.is_readable_file)) {
    return folder;
  }
  return std::nullopt;
}

std::optional<std::string> ConsoleDialog::AskForFolder(
    std::u16string_view title, std::u16string_view base_file) {
  // Held through the whole prompt, so output from another thread cannot break into it.
  std::lock_guard<std::mutex> lock(mutex_);
  LeaveBars();
  const std::string base = Utf16ToUtf8(base_file);
  const Texts& texts = options_.texts;
  // A folder given in advance is judged once: refusal is final and does not fall back to asking.
  if (options_.folder) {
    std::optional<std::string> folder = InstallFolderOf(*options_.folder, base_file);
    if (!folder) {
      *options_.errors << FillPlaces(texts.folder_refused, {*options_.folder, base})
                       << "\n" << std::flush;
    }
    return folder;
  }
  for (;;) {
    *options_.output << Utf16ToUtf8(title) << " " << std::flush;
    std::string line;
    if (!std::getline(*options_.input, line)) {
      // End of input: cancelled, said once the prompt's line is ended.
      *options_.output << "\n" << std::flush;
      *options_.errors << texts.no_folder_given << "\n" << std::flush;
      return std::nullopt;
    }
    // Input with CRLF line ends leaves a carriage return that would otherwise become part of the
    // path.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (std::optional<std::string> folder = InstallFolderOf(line, base_file)) {
      return folder;
    }
    *options_.output << FillPlaces(texts.not_install_folder, {line, base}) << "\n";
  }
}

void ConsoleDialog::EndRun() {
  std::lock_guard<std::mutex> lock(mutex_);
  run_over_ = true;
  changed_.notify_all();
}

int ConsoleDialog::RunModal(DialogEvents& events) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared before the events are called, because the run may finish inside OnUpdateClicked. The
    // wait below then finds its condition already true and returns at once.
    run_over_ = false;
    ended_ = false;
  }
  events.OnInitDialog(*this);
  events.OnUpdateClicked();
  bool ended;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return run_over_ || ended_; });
    ended = ended_;
  }
  // Called without the lock, since the handler may call EndDialog, which takes it. When EndDialog
  // has already been called, no exit click is made up.
  if (!ended) events.OnExitClicked();
  std::lock_guard<std::mutex> lock(mutex_);
  return end_code_;
}

void ConsoleDialog::EndDialog(int code) {
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  end_code_ = code;
  changed_.notify_all();
}

// The cursor rests at the end of the second line, so a redraw goes up one line and clears each
// line before writing it. The file bar's position is printed as the percentage without scaling.
void ConsoleDialog::DrawBars() {
  std::ostream& out = *options_.output;
  if (bars_drawn_) out << "\033[1A\r";
  out << "\033[2K" << BarText(total_.minimum, total_.maximum, total_.position)
      << " " << pass_ << RecordCount(total_.position, total_.maximum) << " "
      << CaptionTail(caption_) << "\n\033[2K"
      << BarText(file_.minimum, file_.maximum, file_.position) << " "
      << file_.position << "%" << std::flush;
  bars_drawn_ = true;
  last_draw_ = options_.now_milliseconds();
}

// Ends the bars' second line so that other text starts on a fresh one. The next draw then begins
// below instead of moving up over that text.
void ConsoleDialog::LeaveBars() {
  if (!bars_drawn_) return;
  *options_.output << "\n" << std::flush;
  bars_drawn_ = false;
}

std::unique_ptr<ConsoleDialog> OpenConsoleDialogHost(
    Env& env, std::optional<std::string> folder, ConsoleDialog::Texts texts) {
  ConsoleDialog::Options options;
  options.input = &std::cin;
  options.output = &std::cout;
  options.errors = &std::cerr;
  options.terminal = OutputIsTerminal();
  options.folder = std::move(folder);
  // Holds env by reference, so env must outlive the dialog.
  options.is_readable_file = [&env](const std::string& path) {
    return IsReadableFile(env, path);
  };
  // A steady clock, so that setting the system time cannot hold back or hurry redraws.
  options.now_milliseconds = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  options.home_folder = HomeFolder();
  options.texts = std::move(texts);
  return std::make_unique<ConsoleDialog>(std::move(options));
}

}  // namespace deltaup
