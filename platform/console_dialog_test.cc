/*
 * Drives the console dialog over string streams, a fake file check and a clock moved by hand, and
 * compares the exact text it prints. The fixture owns the streams and the clock, and every console
 * it opens points at them, so the output of several consoles in one test adds up in one string.
 * The progress tests call the dialog in the order a run would: exit button disabled, range,
 * position, then caption. The last test goes through RunModal with a real second thread.
 */
#include "platform/console_dialog.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace deltaup {
namespace {

class ConsoleDialogTest : public ::testing::Test {
 protected:
  std::unique_ptr<ConsoleDialog> Open(bool terminal,
                                      std::optional<std::string> folder) {
    ConsoleDialog::Options options;
    options.input = &input_;
    options.output = &output_;
    options.errors = &errors_;
    options.terminal = terminal;
    options.folder = std::move(folder);
    // A single path counts as readable, so /games/demo is the one acceptable folder and its parent
    // /games is a handy wrong one.
    options.is_readable_file = [](const std::string& path) {
      return path == "/games/demo/Game.exe";
    };
    // Reads the member at each call, so a test moves time by changing now_ after the console is
    // open.
    options.now_milliseconds = [this] { return now_; };
    options.home_folder = "/games";
    if (texts_) options.texts = *texts_;
    return std::make_unique<ConsoleDialog>(std::move(options));
  }

  // Counts redraws by the erase-line sequence, written once for each bar: four sequences in the
  // output make two draws.
  static int Draws(const std::string& output) {
    int lines = 0;
    for (size_t at = output.find("\033[2K"); at != std::string::npos;
         at = output.find("\033[2K", at + 1)) {
      ++lines;
    }
    return lines / 2;  // two bars each time
  }

  // The consoles keep bare pointers to these streams, so the streams must outlive them; each
  // console belongs to a test body and is gone before the fixture.
  std::istringstream input_;
  std::ostringstream output_;
  std::ostringstream errors_;
  int64_t now_ = 1000;
  std::optional<ConsoleDialog::Texts> texts_;
};

TEST_F(ConsoleDialogTest, PromptsUntilAFolderHoldsTheBaseFile) {
  // The first line is refused and the question repeated; the second ends in a carriage return,
  // which must not become part of the folder.
  input_.str("/games\n/games/demo\r\n");
  auto console = Open(false, std::nullopt);
  EXPECT_EQ(console->BrowseInstallFolder(u"Please locate Game.exe.", u"Game.exe"),
            std::string("/games/demo"));
  // The refusal of a typed folder goes to the prompt's stream; the check of errors_ below would
  // fail if it went there.
  EXPECT_EQ(output_.str(),
            "Please locate Game.exe. /games does not hold Game.exe.\n"
            "Please locate Game.exe. ");
  // End of input cancels, and says so in one line.
  EXPECT_EQ(console->BrowseInstallFolder(u"Please locate Game.exe.", u"Game.exe"),
            std::nullopt);
  EXPECT_EQ(errors_.str(), "No folder was given; nothing was changed.\n");
}

// Typed or given, a folder may start with "~" and may be the path of the
// base file itself; anything else is taken as it is.
TEST_F(ConsoleDialogTest, HomeAndTheBaseFileItselfNameTheFolder) {
  // With /games as home, "~" alone leads to /games, which holds no base file, and "~user" is not
  // expanded. The base file is cut off only as a whole last component in the same case, so
  // XGame.exe and game.exe stay folder names and are refused.
  const struct {
    const char* typed;
    std::optional<std::string> chosen;
  } cases[] = {
      {"~/demo", "/games/demo"},
      {"/games/demo/Game.exe", "/games/demo"},
      {"~/demo/Game.exe", "/games/demo"},
      {"~", std::nullopt},
      {"~user/demo", std::nullopt},
      {"/games/demo/game.exe", std::nullopt},
      {"/games/demo/XGame.exe", std::nullopt},
      {"Game.exe", std::nullopt},  // "." holds no Game.exe here
  };
  for (const auto& c : cases) {
    auto given = Open(false, std::string(c.typed));
    EXPECT_EQ(given->BrowseInstallFolder(u"title", u"Game.exe"), c.chosen) << c.typed;
    // A refused folder in the round before made the console read to the end of input; str() alone
    // would leave that state set and the next read would fail at once.
    input_.clear();
    input_.str(std::string(c.typed) + "\n");
    auto typed = Open(false, std::nullopt);
    EXPECT_EQ(typed->BrowseInstallFolder(u"title", u"Game.exe"), c.chosen) << c.typed;
  }
}

TEST_F(ConsoleDialogTest, ItsOwnTextsAreThoseGiven) {
  // Given in member order: a given folder refused, a typed one refused, no folder. The second
  // names %2 before %1, so filling them by order of appearance would show.
  texts_ = ConsoleDialog::Texts{"%1 enthält %2 nicht; es wurde nichts geändert.",
                                "%2 fehlt in %1.", "Kein Ordner."};
  EXPECT_EQ(Open(false, "/x")->BrowseInstallFolder(u"t", u"Game.exe"), std::nullopt);
  input_.str("/y\n");
  EXPECT_EQ(Open(false, std::nullopt)->BrowseInstallFolder(u"t", u"Game.exe"), std::nullopt);
  EXPECT_EQ(errors_.str(), "/x enthält Game.exe nicht; es wurde nichts geändert.\nKein Ordner.\n");
  // End of input leaves the second prompt open, and a newline closes that line.
  EXPECT_EQ(output_.str(), "t Game.exe fehlt in /y.\nt \n");
}

TEST_F(ConsoleDialogTest, AGivenFolderIsTakenOrRefusedWithoutAsking) {
  EXPECT_EQ(Open(false, "/games/demo")->BrowseInstallFolder(u"title", u"Game.exe"),
            std::string("/games/demo"));
  EXPECT_EQ(Open(false, "/games")->BrowseInstallFolder(u"title", u"Game.exe"),
            std::nullopt);
  EXPECT_EQ(output_.str(), "");
  EXPECT_EQ(errors_.str(), "/games does not hold Game.exe; nothing was changed.\n");
}

TEST_F(ConsoleDialogTest, OnAPipeOneLinePerRecordAndBoxesWithTheirCaption) {
  auto console = Open(false, std::nullopt);
  console->SetCaption(u"Demo");
  console->SetButtonEnabled(ControlId::IDC_UPDATE, false);
  // From here a run is active: the caption before was printed as a title, those that follow name
  // records.
  console->SetButtonEnabled(ControlId::IDC_EXIT, false);
  console->SetBarRange(ControlId::IDC_TOTAL_PROGRESS, 0, 2);
  console->SetBarPosition(ControlId::IDC_TOTAL_PROGRESS, 1);
  console->SetCaption(u"data\\\u00E9.txt");
  // Off a terminal the per-file bar leaves no trace in the output.
  console->SetBarPosition(ControlId::IDC_FILE_PROGRESS, 50);
  console->ShowMessageBox(u"Error", u"[GetResource]:\n\ngone", MessageBoxKind::kError,
                          MessageBoxOwner::kNone);
  console->SetBarPosition(ControlId::IDC_TOTAL_PROGRESS, 2);
  console->SetCaption(u"b.txt");
  // The overall position is still 2 and its line is already out, so this caption prints nothing;
  // the "Done" in the output comes from the box.
  console->SetCaption(u"Done");
  console->ShowMessageBox(u"Done", u"Ok\t2/2\n", MessageBoxKind::kInformation,
                          MessageBoxOwner::kDialog);
  console->SetButtonEnabled(ControlId::IDC_EXIT, true);
  EXPECT_EQ(output_.str(), "Demo\n1/2 data\\\xC3\xA9.txt\n2/2 b.txt\nDone\nOk\t2/2\n");
  EXPECT_EQ(errors_.str(), "Error\n[GetResource]:\n\ngone\n");
}

// A run over the files in passes names the pass before each record's count.
TEST_F(ConsoleDialogTest, ANamedPassComesBeforeTheCount) {
  auto console = Open(false, std::nullopt);
  console->SetButtonEnabled(ControlId::IDC_EXIT, false);
  console->SetBarRange(ControlId::IDC_TOTAL_PROGRESS, 0, 6);
  const std::pair<int, const char16_t*> steps[] = {{1, u"Pr\u00FCfen"}, {4, u"Ersetzen"}, {5, u""}};
  for (const auto& [position, pass] : steps) {
    // Position and pass are only stored; the caption prints the line. At 5 the empty pass must
    // also take its blank away, giving "5/6 a.txt".
    console->SetBarPosition(ControlId::IDC_TOTAL_PROGRESS, position);
    console->SetLabelText(ControlId::IDC_RUN_PASS, pass);
    console->SetLabelText(ControlId::IDC_FILE_COUNT, u"not shown");
    console->SetCaption(u"a.txt");
  }
  // The literal is split because "f" and "e" are hex digits and would otherwise be read as part of
  // \xBC.
  EXPECT_EQ(output_.str(), "Pr\xC3\xBC" "fen 1/6 a.txt\nErsetzen 4/6 a.txt\n5/6 a.txt\n");
}

TEST_F(ConsoleDialogTest, OnATerminalTheFileBarIsRedrawnAtItsPaceWithTheLatest) {
  auto console = Open(true, std::nullopt);
  console->SetButtonEnabled(ControlId::IDC_EXIT, false);
  console->SetBarRange(ControlId::IDC_TOTAL_PROGRESS, 0, 1);
  console->SetBarPosition(ControlId::IDC_TOTAL_PROGRESS, 1);
  console->SetCaption(u"a.txt");
  EXPECT_EQ(Draws(output_.str()), 2);  // the range, then the caption
  // The clock stands still, so all hundred positions fall inside the 50 ms after the last draw and
  // are only stored.
  for (int i = 0; i <= 99; ++i) {
    console->SetBarPosition(ControlId::IDC_FILE_PROGRESS, i);
  }
  EXPECT_EQ(Draws(output_.str()), 2);
  now_ += ConsoleDialog::kRedrawMilliseconds;
  // Exactly 50 ms after the last draw is enough, and the bar shows the position just set.
  console->SetBarPosition(ControlId::IDC_FILE_PROGRESS, 77);
  EXPECT_EQ(Draws(output_.str()), 3);
  EXPECT_NE(output_.str().rfind("77%"), std::string::npos);
  now_ += 1;
  // Only 1 ms after that draw, so 100 is held back until the box below forces a redraw.
  console->SetBarPosition(ControlId::IDC_FILE_PROGRESS, 100);
  EXPECT_EQ(Draws(output_.str()), 3);
  // The summary shows the last positions first.
  console->ShowMessageBox(u"Done", u"Ok\t1/1\n", MessageBoxKind::kInformation,
                          MessageBoxOwner::kDialog);
  EXPECT_EQ(Draws(output_.str()), 4);
  const std::string out = output_.str();
  EXPECT_NE(out.find("\033[2K[##############################] 1/1 a.txt\n"
                     "\033[2K[##############################] 100%\nDone\nOk\t1/1\n"),
            std::string::npos)
      << out;
}

// Plays the dialog's logic: a run thread that asks for the folder and, when
// one is given, holds the buttons for a while.
class FakeEvents : public DialogEvents {
 public:
  explicit FakeEvents(DialogHost& host) : host_(host) {}
  // Destroying a joinable thread would terminate the process. The test declares the events after
  // the console, so this join ends while the console the thread uses still exists.
  ~FakeEvents() override {
    if (run_.joinable()) run_.join();
  }
  void OnInitDialog(Dialog& dialog) override { dialog.SetCaption(u"Demo"); }
  void OnUpdateClicked() override {
    run_ = std::thread([this] {
      Dialog& dialog = host_.dialog();
      // Leaves without touching a button, so RunModal has to notice the end of the run from the
      // missing folder alone.
      if (!dialog.BrowseInstallFolder(u"Where?", u"Game.exe")) return;
      dialog.SetButtonEnabled(ControlId::IDC_EXIT, false);
      dialog.SetBarRange(ControlId::IDC_TOTAL_PROGRESS, 0, 1);
      dialog.SetBarPosition(ControlId::IDC_TOTAL_PROGRESS, 1);
      dialog.SetCaption(u"a.txt");
      dialog.SetCaption(u"Done");
      dialog.SetButtonEnabled(ControlId::IDC_EXIT, true);
    });
  }
  void OnExitClicked() override {
    ++exits;
    host_.EndDialog(0);
  }
  int exits = 0;

 private:
  DialogHost& host_;
  std::thread run_;
};

TEST_F(ConsoleDialogTest, ClicksUpdateAtOnceAndExitWhenTheRunIsOver) {
  // The first folder ends the run by giving the exit button back, the second by being refused.
  // Either way exit must be clicked once, since only EndDialog lets RunModal return.
  for (const char* folder : {"/games/demo", "/games"}) {
    auto console = Open(false, std::string(folder));
    FakeEvents events(*console);
    EXPECT_EQ(console->RunModal(events), 0) << folder;
    EXPECT_EQ(events.exits, 1) << folder;
  }
  EXPECT_EQ(output_.str(), "Demo\n1/1 a.txt\nDemo\n");
}

}  // namespace
}  // namespace deltaup
