// The main dialog as the patcher's logic sees it: a caption, two progress
// bars, two buttons, message boxes and the install-folder browser. The GTK
// window, the console front end and the test double implement it.
#ifndef DELTAUP_PLATFORM_DIALOG_H_
#define DELTAUP_PLATFORM_DIALOG_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace deltaup {

// The dialog's controls, by the ids the run and the progress sink use.
enum class ControlId : int {
  IDC_FILE_PROGRESS = 1000,   // per-file bar, a percentage
  IDC_EXIT = 1004,
  IDC_UPDATE = 1005,
  IDC_TOTAL_PROGRESS = 1006,  // overall bar, records begun of N
  IDC_INTRO_LINE = 1007,      // above the bars: what the update will do
  IDC_FILE_COUNT = 1008,      // under the bars: the file being worked on
  IDC_RUN_PASS = 1009,        // the pass of an all-or-nothing run, for the console
};

enum class MessageBoxKind { kError, kWarning, kInformation };

// An owned box keeps the dialog from input while it is open; a box without
// an owner (start-up and report errors) leaves the dialog alone.
enum class MessageBoxOwner { kDialog, kNone };

// Every call may come from the run thread while the dialog runs on another;
// an implementation does its own hand-over. Texts are UTF-16.
class Dialog {
 public:
  virtual ~Dialog() = default;

  virtual void SetCaption(std::u16string_view text) = 0;
  // The window icon, from the bytes of a PNG image.
  virtual void SetIcon(const uint8_t* png, size_t size) = 0;
  virtual void SetButtonText(ControlId button, std::u16string_view text) = 0;
  virtual void SetButtonEnabled(ControlId button, bool enabled) = 0;

  // Bars start with the range 0 to 100. A call for a control the dialog
  // does not have does nothing.
  virtual void SetBarRange(ControlId bar, int minimum, int maximum) = 0;

  // Called for every chunk read and block written, so it must be cheap: an
  // implementation may return at once, keep only the latest position of
  // each bar and redraw later, as long as the last position set is the one
  // finally shown.
  virtual void SetBarPosition(ControlId bar, int position) = 0;

  // Returns when the user has closed the box.
  virtual void ShowMessageBox(std::u16string_view caption,
                              std::u16string_view text, MessageBoxKind kind,
                              MessageBoxOwner owner) = 0;

  // A line about where the run's own things went (the report, say), for
  // the user to see beside the run's boxes: a console says it on its
  // error stream at once; a window adds it to the next box owned by the
  // dialog (the summary).
  virtual void ShowNotice(std::u16string_view text) = 0;

  // The text of a label (IDC_INTRO_LINE, IDC_FILE_COUNT, IDC_RUN_PASS). A
  // dialog without the label ignores it.
  virtual void SetLabelText(ControlId /*label*/, std::u16string_view /*text*/) {}

  // Asks the user on the user-interface thread, while a run goes on,
  // whether to stop it: true for the stop button. A dialog that cannot ask
  // answers false.
  virtual bool AskToStop(std::u16string_view /*caption*/, std::u16string_view /*question*/,
                         std::u16string_view /*stop*/, std::u16string_view /*go_on*/) {
    return false;
  }

  // What the folder browser says, beside its disabled OK, about a folder
  // that does not hold the base file. A browser without room for it
  // ignores it.
  virtual void SetFolderRefusal(std::u16string_view /*text*/) {}

  // Asks for the install folder under the given title; the folder offered
  // must pass IsAcceptableInstallFolder for base_file. Returns the folder as
  // the system's path bytes, unchanged; nothing when the user cancels.
  virtual std::optional<std::string> BrowseInstallFolder(
      std::u16string_view title, std::u16string_view base_file) = 0;
};

// True when path names a regular file this process can open for reading.
using ReadableFileCheck = std::function<bool(const std::u16string& path)>;

// The file whose presence marks folder as an install folder: the folder, a
// separator and the base file's name. A folder that already ends in a
// separator gets a second one, which file functions accept.
std::u16string InstallFolderCandidate(std::u16string_view folder,
                                      std::u16string_view base_file);

// A folder may be chosen only when it holds the base file as a readable
// file; a folder of that name, or a file that cannot be opened, is refused.
bool IsAcceptableInstallFolder(std::u16string_view folder,
                               std::u16string_view base_file,
                               const ReadableFileCheck& is_readable_file);

// The same rule over native path bytes. The base file's name is a resource
// text, one character per byte, so each code unit stands for the byte of
// its value; a name with a unit above 0xFF names no file and is refused.
using NativeFileCheck = std::function<bool(const std::string& path)>;

std::optional<std::string> InstallFolderCandidate(
    std::string_view folder, std::u16string_view base_file);

bool IsAcceptableInstallFolder(std::string_view folder,
                               std::u16string_view base_file,
                               const NativeFileCheck& is_readable_file);

class Env;

// True when path can be opened and read through env: a regular file, not a
// folder (reading a folder fails), and not one this process may not read.
bool IsReadableFile(Env& env, const std::string& path);

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_DIALOG_H_
