/*
 * Drives MainDialog's handlers directly, with real run threads but a recorded window. The folder
 * browser is the handle on timing: a run blocks in it, so a test can act while the run is known to
 * be in progress, then release it and wait for the end. Results are read after WaitForLastRun,
 * when the run thread has made its calls.
 */
#include "shell/main_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "platform/system_env.h"
#include "platform/recording_dialog.h"
#include "platform/test_env.h"

namespace deltaup {
namespace {

using Calls = std::vector<std::string>;

// A browser that stays open until the test closes it (cancelling).
class HeldBrowserDialog : public RecordingDialog {
 public:
  // Called on the run's thread. It reports itself open, then blocks until Release.
  std::optional<std::string> BrowseInstallFolder(
      std::u16string_view title, std::u16string_view base_file) override {
    std::unique_lock<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    open_ = false;
    // The lock is dropped before the base class records the call, so mutex_ guards only the two
    // flags.
    lock.unlock();
    return RecordingDialog::BrowseInstallFolder(title, base_file);
  }
  // Belongs before Release: once released_ is set, open_ turns true and false again under one hold
  // of the lock, and a waiter would never see it.
  void WaitUntilOpen() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }
  // Lasts for good, as released_ is never reset: the browser of a later run returns at once.
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  bool released_ = false;
};

// Keeps the codes of EndDialog in order and closes nothing, so a second, unwanted end shows up as
// an extra entry.
class TestHost : public DialogHost {
 public:
  int RunModal(DialogEvents&) override { return 0; }
  void EndDialog(int code) override { ended_with.push_back(code); }
  Dialog& dialog() override { return held; }
  HeldBrowserDialog held;
  std::vector<int> ended_with;
};

class MainDialogTest : public ::testing::Test {
 protected:
  // Filling the catalogue after main_ is built works because MainDialog holds a reference to it.
  MainDialogTest() : env_(&linux_env_) {
    catalogue_.title = u"Demo Product";
    catalogue_.base_file = u"Game.exe";
    catalogue_.names = {u"A"};
    log_.SetMessageTable(SelectMessageTable("fr_FR"));
  }

  // The order of these members matters: each one is built from those above it, with main_ last.
  SystemEnv linux_env_;
  TestEnv env_;
  TestHost host_;
  PatchCatalogue catalogue_;
  const uint8_t icon_[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  ReportLog log_{env_, host_.held};
  ResourceStore store_;
  ResourceReader resources_{store_, log_};
  MainDialog main_{env_, host_, catalogue_, ByteSpan{icon_, sizeof icon_},
                   resources_, log_};
};

// The single name in the catalogue gives the singular intro line.
TEST_F(MainDialogTest, DressesTheDialogInTheLanguageInForce) {
  RecordingDialog dialog;
  main_.OnInitDialog(dialog);
  EXPECT_EQ(dialog.calls(),
            (Calls{"caption \"Demo Product\"", "icon 8 bytes",
                   "button-text 1005 \"Mise \xC3\xA0 jour\"",
                   "button-text 1004 \"Quitter\"",
                   "label 1007 \"Demo Product: 1 fichier sera mis \xC3\xA0 jour.\"",
                   "folder-refusal \"Ce dossier ne contient pas Game.exe\""}));
}

TEST_F(MainDialogTest, RefusesASecondRunWhileOneIsInProgress) {
  main_.OnUpdateClicked();
  // From here the run cannot end by itself, so the second click surely falls within it.
  host_.held.WaitUntilOpen();
  main_.OnUpdateClicked();  // before the buttons go off: ignored
  EXPECT_EQ(env_.CallCount(EnvOp::kStartDetachedThread), 1);
  host_.held.Release();
  const std::optional<RunOutcome> outcome = main_.WaitForLastRun();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->exit_code, -1);

  main_.OnUpdateClicked();  // over: a new run starts
  EXPECT_EQ(env_.CallCount(EnvOp::kStartDetachedThread), 2);
  main_.WaitForLastRun();
  // Each run has a RunView of its own that has shown nothing yet, so the empty file label is sent
  // again in the second run.
  EXPECT_EQ(host_.held.calls(),
            (Calls{"position 1006 0", "label 1008 \"\"", "position 1000 0",
                   "browse \"Veuillez localiser Game.exe\" -> cancel",
                   "position 1006 0", "label 1008 \"\"", "position 1000 0",
                   "browse \"Veuillez localiser Game.exe\" -> cancel"}));
}

TEST_F(MainDialogTest, TheCloseBoxIsExitWhileIdle) {
  main_.OnCloseClicked();
  EXPECT_EQ(host_.ended_with, std::vector<int>{0});
  EXPECT_EQ(host_.held.calls(), Calls{});  // nothing asked
}

// During a run the close box asks; going on changes nothing, stopping is
// a stop request, and the dialog ends with the run. A run that ends while
// the user reads the question ends the dialog at the answer.
TEST_F(MainDialogTest, TheCloseBoxDuringARunAsksWhetherToStop) {
  struct Case {
    const char* name;
    bool stop;
    bool run_ends_while_asking;
    int stop_request;
    std::vector<int> ended_with;
  } cases[] = {
      {"go on", false, false, 0, {}},
      {"stop", true, false, 2, {0}},
      {"stop after the end", true, true, 0, {0}},
  };
  for (const Case& c : cases) {
    TestEnv env(&linux_env_);
    TestHost host;
    ReportLog log{env, host.held};
    log.SetMessageTable(SelectMessageTable("de_DE"));
    // The run thread uses the objects of this round by reference, so the round must wait for the
    // run before they go.
    ResourceReader resources{store_, log};
    MainDialog main{env, host, catalogue_, ByteSpan{icon_, sizeof icon_}, resources, log};
    main.OnUpdateClicked();
    host.held.WaitUntilOpen();
    host.held.AnswerStopQuestion(c.stop);
    host.held.WhileAsking([&] {
      // This call comes while asking is set and returns at once, which is why the question is
      // counted once below.
      main.OnCloseClicked();  // again, while asked: no second question
      if (c.run_ends_while_asking) {
        host.held.Release();
        main.WaitForLastRun();
      }
    });
    main.OnCloseClicked();
    EXPECT_EQ(env.StopRequest(), c.stop_request) << c.name;
    host.held.Release();
    main.WaitForLastRun();
    // A stop ends the dialog just once, though both the run's outcome and the close request can
    // call for it.
    EXPECT_EQ(host.ended_with, c.ended_with) << c.name;
    const Calls calls = host.held.calls();
    const std::string asked =
        "ask-stop \"Demo Product\" \"Die Aktualisierung anhalten? Bereits aktualisierte "
        "Dateien bleiben aktualisiert. Eine erneute Aktualisierung schlie\xC3\x9Ft sie "
        "ab.\" \"Anhalten\"/\"Fortsetzen\" -> " + std::string(c.stop ? "stop" : "go on");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), asked), 1) << c.name;
  }
}

TEST_F(MainDialogTest, ExitEndsTheDialogWithZero) {
  // With no run started the wait returns at once, without an outcome.
  EXPECT_EQ(main_.WaitForLastRun(), std::nullopt);
  main_.OnExitClicked();
  EXPECT_EQ(host_.ended_with, std::vector<int>{0});
}

}  // namespace
}  // namespace deltaup
