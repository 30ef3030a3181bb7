/*
 * Runs a real dialog on the display and checks what the user would see and what reaches the logic.
 * The test's own thread is the GTK thread and stays inside RunModal, while a script beside it
 * calls the dialog as a run thread would. Scripts touch widgets only through OnGtkThread and
 * WaitOnGtk, and find them by name. Calls that block get a further thread or an idle callback, so
 * that the script stays free to answer them. Click counts are read after Run has returned and the
 * script has been joined.
 */
#include "platform/gtk/gtk_dialog_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "platform/gtk/gtk_testutil.h"
#include "platform/temp_folder.h"

namespace deltaup {
namespace {

// Null until the window is shown, so a script waits for it before it looks up a control.
GtkWidget* MainWindowWidget() { return FindVisibleWindow("deltaup-dialog"); }

GtkWidget* Control(const char* name) {
  return FindNamedWidget(MainWindowWidget(), name);
}

GtkAllocation Allocation(const char* name) {
  GtkAllocation allocation;
  gtk_widget_get_allocation(Control(name), &allocation);
  return allocation;
}

std::string ButtonLabel(const char* name) {
  return gtk_button_get_label(GTK_BUTTON(Control(name)));
}

// Reads the widget, not the bar's model, so a new position shows here only after a redraw.
double Fraction(const char* name) {
  return gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(Control(name)));
}

// A key pressed and released as the keyboard would deliver it.
void PressKey(GtkWidget* window, guint keyval) {
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  GdkDisplay* display = gdk_display_get_default();
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval,
                                    &keys, &count);
  // Both halves are needed: a focused button takes the space key on its press and clicks on its
  // release.
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // The event owns a reference to its window, which gdk_event_free gives back; without the extra
    // one the window would lose a reference per event.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->key.keyval = keyval;
    // A layout without this key leaves count at 0, and keys must not be read then.
    event->key.hardware_keycode = count > 0 ? keys[0].keycode : 0;
    event->key.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event,
                         gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    // Handed straight to GTK, so the outcome does not depend on the window manager giving the
    // window the keyboard focus.
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  g_free(keys);
}

// For checks that something does not happen: there is no condition to wait for, so the loop just
// gets time to do the wrong thing.
void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

class GtkDialogHostTest : public testing::Test {
 protected:
  void SetUp() override {
    // Null arguments are allowed: GTK then has no options to take out.
    host_ = OpenGtkDialogHost(nullptr, nullptr);
    if (!host_) GTEST_SKIP() << "no display";
  }

  // Runs the dialog while the script drives it; returns RunModal's code.
  int Run(ScriptedEvents::Script script) {
    events_ = std::make_unique<ScriptedEvents>(*host_, std::move(script));
    const int code = host_->RunModal(*events_);
    // Waits for the script's thread, so its checks are done and nothing it captured by reference
    // is still in use when the test goes on.
    events_->Join();
    return code;
  }

  // Declared before events_, which is built on a reference to the host and so has to be destroyed
  // first.
  std::unique_ptr<DialogHost> host_;
  std::unique_ptr<ScriptedEvents> events_;
};

TEST_F(GtkDialogHostTest, LaysOutTheTemplateAndTakesTextsFromAnyThread) {
  EXPECT_EQ(Run([](DialogHost&, Dialog& dialog) {
              dialog.SetCaption(u"Demo Product");
              dialog.SetButtonText(ControlId::IDC_UPDATE, u"Aktualisierung");
              dialog.SetButtonText(ControlId::IDC_EXIT, u"Beenden");
              // Text sent to a control of another kind has to be ignored; a cast without a check
              // would treat the progress bar as a button.
              dialog.SetButtonText(ControlId::IDC_FILE_PROGRESS, u"not a button");
              dialog.SetLabelText(ControlId::IDC_INTRO_LINE, u"Demo Product: 2 files");
              dialog.SetLabelText(ControlId::IDC_FILE_COUNT, u"File 1 of 2");
              dialog.SetLabelText(ControlId::IDC_UPDATE, u"not a label");
              // The texts arrive by posted tasks, and sizes mean nothing before the window is laid
              // out, so the wait covers the texts and the mapped button.
              ASSERT_TRUE(WaitOnGtk([] {
                return MainWindowWidget() != nullptr &&
                       ButtonLabel("IDC_EXIT") == "Beenden" &&
                       g_strcmp0(gtk_label_get_text(GTK_LABEL(Control("IDC_FILE_COUNT"))),
                                 "File 1 of 2") == 0 &&
                       gtk_widget_get_mapped(Control("IDC_EXIT"));
              }));
              OnGtkThread([] {
                GtkWindow* window = GTK_WINDOW(MainWindowWidget());
                EXPECT_STREQ(gtk_window_get_title(window), "Demo Product");
                EXPECT_EQ(ButtonLabel("IDC_UPDATE"), "Aktualisierung");
                EXPECT_FALSE(gtk_window_get_resizable(window));
                // With no default button and no focus, Enter pressed in a fresh window starts
                // nothing.
                EXPECT_EQ(gtk_window_get_default_widget(window), nullptr);
                EXPECT_EQ(gtk_window_get_focus(window), nullptr);
                const GtkAllocation total = Allocation("IDC_TOTAL_PROGRESS");
                const GtkAllocation file = Allocation("IDC_FILE_PROGRESS");
                const GtkAllocation update = Allocation("IDC_UPDATE");
                const GtkAllocation exit = Allocation("IDC_EXIT");
                // Order and equality are compared rather than pixels, since the size of a dialog
                // unit depends on the font.
                EXPECT_LT(total.y, file.y);
                EXPECT_LE(file.y + file.height, update.y);
                EXPECT_EQ(update.y, exit.y);
                EXPECT_LT(update.x + update.width, exit.x);
                EXPECT_EQ(total.x, update.x);
                EXPECT_EQ(total.width, file.width);
                EXPECT_EQ(update.width, exit.width);
                // 210 and 102 units wide, 12 and 24 high.
                EXPECT_NEAR(double(total.width) / update.width, 210.0 / 102, 0.03);
                // 24 units over 12 gives 2.0; the tolerance leaves room for rounding to whole
                // pixels.
                EXPECT_NEAR(double(update.height) / total.height, 2.0, 0.1);
                // The line above the bars, the label between them and the
                // buttons, and a right margin as wide as the left.
                const GtkAllocation intro = Allocation("IDC_INTRO_LINE");
                const GtkAllocation count = Allocation("IDC_FILE_COUNT");
                EXPECT_LE(intro.y + intro.height, total.y);
                EXPECT_GE(count.y, file.y + file.height);
                EXPECT_LE(count.y + count.height, update.y);
                EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(Control("IDC_INTRO_LINE"))),
                             "Demo Product: 2 files");
                const int width = gtk_widget_get_allocated_width(MainWindowWidget());
                EXPECT_EQ(width - (total.x + total.width), total.x);
                // One pixel of play, because the buttons' widths and the gap between them are
                // rounded separately from the bar's width.
                EXPECT_NEAR(width - (exit.x + exit.width), total.x, 1);
                // The label text sent to IDC_UPDATE above must not have replaced the button's own.
                EXPECT_STREQ(ButtonLabel("IDC_UPDATE").c_str(), "Aktualisierung");
              });
            }),
            kScriptEnded);
}

// The close request goes to the logic, which decides; the window stays.
TEST_F(GtkDialogHostTest, ClosingEnterAndEscapeLeaveTheDialogAlone) {
  Run([](DialogHost&, Dialog&) {
    ASSERT_TRUE(WaitOnGtk([] { return MainWindowWidget() != nullptr; }));
    OnGtkThread([] {
      GtkWidget* window = MainWindowWidget();
      gtk_window_close(GTK_WINDOW(window));  // as the window manager asks
      // Puts the focus on Update, so Enter has a button it could press; without this the check
      // would pass for want of a target.
      gtk_widget_grab_focus(Control("IDC_UPDATE"));
      for (guint key : {GDK_KEY_Return, GDK_KEY_KP_Enter, GDK_KEY_Escape}) {
        PressKey(window, key);
      }
    });
    // The close request is delivered from the loop later, not inside gtk_window_close, so it needs
    // this time as well.
    Settle();
    OnGtkThread([] { EXPECT_NE(MainWindowWidget(), nullptr); });
    // The same way of pressing a key does reach the focused button.
    OnGtkThread([] { PressKey(MainWindowWidget(), GDK_KEY_space); });
    Settle();
  });
  // The one click is the space key's; Return, keypad Enter and Escape gave none.
  EXPECT_EQ(events_->update_clicks(), 1);
  EXPECT_EQ(events_->exit_clicks(), 0);
  EXPECT_EQ(events_->close_clicks(), 1);
}

TEST_F(GtkDialogHostTest, ExitWhileIdleEndsWithZero) {
  EXPECT_EQ(Run([](DialogHost&, Dialog&) {
              ASSERT_TRUE(WaitOnGtk([] { return MainWindowWidget() != nullptr; }));
              // The 0 comes from the exit click; a run that its script ends returns kScriptEnded,
              // as in the first test.
              OnGtkThread([] { gtk_button_clicked(GTK_BUTTON(Control("IDC_EXIT"))); });
            }),
            0);
  EXPECT_EQ(events_->exit_clicks(), 1);
}

TEST_F(GtkDialogHostTest, AClickOnADisabledButtonDoesNothing) {
  Run([](DialogHost&, Dialog& dialog) {
    ASSERT_TRUE(WaitOnGtk([] { return MainWindowWidget() != nullptr; }));
    // Clicked before the widget may show the change: dropped all the same.
    dialog.SetButtonEnabled(ControlId::IDC_UPDATE, false);
    OnGtkThread([] { gtk_button_clicked(GTK_BUTTON(Control("IDC_UPDATE"))); });
    // The second click comes once the widget itself is insensitive, the third after it is enabled
    // again; of the three on Update only the last may count.
    ASSERT_TRUE(WaitOnGtk([] { return !gtk_widget_get_sensitive(Control("IDC_UPDATE")); }));
    OnGtkThread([] { gtk_button_clicked(GTK_BUTTON(Control("IDC_UPDATE"))); });
    dialog.SetButtonEnabled(ControlId::IDC_UPDATE, true);
    ASSERT_TRUE(WaitOnGtk([] { return gtk_widget_get_sensitive(Control("IDC_UPDATE")); }));
    OnGtkThread([] { gtk_button_clicked(GTK_BUTTON(Control("IDC_UPDATE"))); });
    dialog.SetButtonEnabled(ControlId::IDC_EXIT, false);
    // Sent without waiting for the widget: the host asks IsButtonEnabled, which already says no.
    OnGtkThread([] { gtk_button_clicked(GTK_BUTTON(Control("IDC_EXIT"))); });
  });
  EXPECT_EQ(events_->update_clicks(), 1);
  EXPECT_EQ(events_->exit_clicks(), 0);
}

TEST_F(GtkDialogHostTest, BarsEndOnTheLastPositionSetWithFewRedraws) {
  std::atomic<int> redraws{0};
  Run([&](DialogHost&, Dialog& dialog) {
    ASSERT_TRUE(WaitOnGtk([] { return MainWindowWidget() != nullptr; }));
    OnGtkThread([&] {
      // Connected swapped so that the handler gets the counter as its first argument; it counts
      // how often the bar is really set.
      g_signal_connect_swapped(Control("IDC_FILE_PROGRESS"), "notify::fraction",
                               G_CALLBACK(+[](std::atomic<int>* count) { ++*count; }),
                               &redraws);
    });
    dialog.SetBarRange(ControlId::IDC_TOTAL_PROGRESS, 0, 145);
    dialog.SetBarPosition(ControlId::IDC_TOTAL_PROGRESS, 145);
    const int kPositions = 20000;
    for (int i = 0; i < kPositions; ++i) {
      // Runs through 0 to 100 again and again, so nearly every call changes the position and would
      // cost a redraw if drawn at once.
      dialog.SetBarPosition(ControlId::IDC_FILE_PROGRESS, i % 101);
    }
    dialog.SetBarPosition(ControlId::IDC_FILE_PROGRESS, 37);
    dialog.SetBarPosition(static_cast<ControlId>(1234), 5);  // no such bar
    // 37 on the file bar's range gives 0.37, and 145 of 145 gives 1.0.
    ASSERT_TRUE(WaitOnGtk([] {
      return Fraction("IDC_FILE_PROGRESS") == 0.37 &&
             Fraction("IDC_TOTAL_PROGRESS") == 1.0;
    }));
    Settle();
    // Checked again after the pause: no older position may be drawn over the last one.
    OnGtkThread([] { EXPECT_DOUBLE_EQ(Fraction("IDC_FILE_PROGRESS"), 0.37); });
    // Fewer than 2000 redraws for 20000 positions; drawing each one would fail here.
    EXPECT_LT(redraws, kPositions / 10);
  });
}

TEST_F(GtkDialogHostTest, MessageBoxesWaitForTheUserAndAreOwnedAsAsked) {
  Run([](DialogHost&, Dialog& dialog) {
    ASSERT_TRUE(WaitOnGtk([] { return MainWindowWidget() != nullptr; }));
    struct Case {
      MessageBoxKind kind;
      MessageBoxOwner owner;
      const char* icon;
      gint answer;  // how the user closes it
    } const cases[] = {
        {MessageBoxKind::kInformation, MessageBoxOwner::kDialog, "dialog-information",
         GTK_RESPONSE_OK},
        {MessageBoxKind::kError, MessageBoxOwner::kNone, "dialog-error",
         GTK_RESPONSE_DELETE_EVENT},
    };
    for (const Case& c : cases) {
      std::atomic<bool> returned{false};
      // The call blocks until the box is closed, so it gets its own thread and the script can play
      // the user.
      std::thread run([&] {
        dialog.ShowMessageBox(u"Fertig", u"OK\t1/1\n\u00DCberspringen\t0 (0/0)\n",
                              c.kind, c.owner);
        returned = true;
      });
      ASSERT_TRUE(WaitOnGtk([] { return FindVisibleWindow("deltaup-message-box"); }));
      Settle();
      // The pause gives a call that does not wait time to return, which would show here.
      EXPECT_FALSE(returned);
      OnGtkThread([&] {
        GtkWidget* box = FindVisibleWindow("deltaup-message-box");
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Fertig");
        // The literal is split after \x9C because a hex escape takes in every hex digit that
        // follows, and the b and e of the word are such digits.
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(
                         FindNamedWidget(box, "deltaup-message-text"))),
                     "OK\t1/1\n\xC3\x9C" "berspringen\t0 (0/0)\n");
        const gchar* icon = nullptr;
        gtk_image_get_icon_name(GTK_IMAGE(FindNamedWidget(box, "deltaup-message-icon")),
                                &icon, nullptr);
        EXPECT_STREQ(icon, c.icon);
        const bool owned = c.owner == MessageBoxOwner::kDialog;
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(box)),
                  owned ? GTK_WINDOW(MainWindowWidget()) : nullptr);
        // A box without an owner must not be modal either.
        EXPECT_EQ(gtk_window_get_modal(GTK_WINDOW(box)), owned);
        gtk_dialog_response(GTK_DIALOG(box), c.answer);
      });
      // Joined before the next case, since the thread uses this round's variables by reference.
      run.join();
      EXPECT_TRUE(returned);
    }
  });
}

TEST_F(GtkDialogHostTest, ABoxAskedOnTheGtkThreadRunsTheLoopUntilClosed) {
  Run([](DialogHost&, Dialog& dialog) {
    ASSERT_TRUE(WaitOnGtk([] { return MainWindowWidget() != nullptr; }));
    std::atomic<bool> returned{false};
    // Lives on the script's stack and is passed as a bare pointer, so the script must not leave
    // before the callback has finished with it.
    struct Ask {
      Dialog* dialog;
      std::atomic<bool>* returned;
    } ask{&dialog, &returned};
    g_idle_add(+[](gpointer data) {
      auto* ask = static_cast<Ask*>(data);
      ask->dialog->ShowMessageBox(u"Done", u"Ok", MessageBoxKind::kInformation,
                                  MessageBoxOwner::kDialog);
      *ask->returned = true;
      // Removes the idle source, so the question is asked once and not on each turn of the loop.
      return G_SOURCE_REMOVE;
    }, &ask);
    // Answered through the loop that the waiting call keeps running.
    ASSERT_TRUE(WaitOnGtk([] { return FindVisibleWindow("deltaup-message-box"); }));
    // The box was found by work done on the GTK thread while the call there had not returned, so
    // that call must be running the loop itself.
    EXPECT_FALSE(returned);
    OnGtkThread([] {
      gtk_dialog_response(GTK_DIALOG(FindVisibleWindow("deltaup-message-box")),
                          GTK_RESPONSE_OK);
    });
    // Also keeps ask alive until the callback has written through it.
    ASSERT_TRUE(WaitOnGtk([&] { return returned.load(); }));
  });
}

// The close box's question: its texts and buttons, Continue the default;
// each answer as the user gives it, Escape going on.
TEST_F(GtkDialogHostTest, TheStopQuestionAnswersWithItsButtons) {
  Run([](DialogHost&, Dialog& dialog) {
    ASSERT_TRUE(WaitOnGtk([] { return MainWindowWidget() != nullptr; }));
    // GtkDialog reports Escape and the window's close button alike as GTK_RESPONSE_DELETE_EVENT,
    // so the third round stands for both.
    for (const gint response : {GTK_RESPONSE_YES, GTK_RESPONSE_NO, GTK_RESPONSE_DELETE_EVENT}) {
      struct Ask {
        Dialog* dialog;
        // -1 means not answered yet; the bool from AskToStop is stored as 1 or 0.
        std::atomic<int> answer{-1};
      } ask{&dialog};
      g_idle_add(+[](gpointer data) {
        auto* ask = static_cast<Ask*>(data);
        ask->answer = ask->dialog->AskToStop(u"Demo Product", u"Stop the update?", u"Stop",
                                             u"Continue");
        return G_SOURCE_REMOVE;
      }, &ask);
      ASSERT_TRUE(WaitOnGtk([] { return FindVisibleWindow("deltaup-question"); }));
      OnGtkThread([response] {
        GtkWidget* box = FindVisibleWindow("deltaup-question");
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Demo Product");
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(FindNamedWidget(box, "deltaup-message-text"))),
                     "Stop the update?");
        // The underscore is GTK's mark for a keyboard mnemonic; the caller passes plain "Stop" and
        // the box adds it.
        EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(FindNamedWidget(box, "deltaup-question-yes"))),
                     "_Stop");
        GtkWidget* no = FindNamedWidget(box, "deltaup-question-no");
        EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(no)), "_Continue");
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(box)), GTK_WINDOW(MainWindowWidget()));
        gtk_dialog_response(GTK_DIALOG(box), response);
      });
      ASSERT_TRUE(WaitOnGtk([&] { return ask.answer.load() != -1; }));
      // Only the stop button gives true; closing the box counts as going on.
      EXPECT_EQ(ask.answer.load(), response == GTK_RESPONSE_YES ? 1 : 0) << response;
    }
  });
}

TEST_F(GtkDialogHostTest, TheBrowserOffersOnlyAFolderHoldingTheBaseFile) {
  TempFolder temp;
  temp.Write("product/Game.exe", "MZ");
  // Here Game.exe is itself a folder, so a check for the name alone would wrongly accept decoy.
  temp.Write("decoy/Game.exe/inside", "");
  const std::string product = temp.PathOf("product");
  const std::string decoy = temp.PathOf("decoy");
  Run([&](DialogHost&, Dialog& dialog) {
    ASSERT_TRUE(WaitOnGtk([] { return MainWindowWidget() != nullptr; }));
    // A value no answer can have, which tells an untouched variable from a cancelled browser's
    // nullopt.
    std::optional<std::string> answer = "not answered";
    std::thread run([&] {
      answer = dialog.BrowseInstallFolder(u"Please locate Game.exe.", u"Game.exe");
    });
    // Looked up afresh on each use, since the browser opens twice in this test and the first
    // chooser is gone by the second.
    auto chooser = [] { return FindVisibleWindow("deltaup-folder-browser"); };
    auto ok_sensitive = [&] {
      return gtk_widget_get_sensitive(FindNamedWidget(chooser(), "deltaup-folder-ok"));
    };
    ASSERT_TRUE(WaitOnGtk([&] { return chooser() != nullptr; }));
    OnGtkThread([&] {
      GtkWindow* window = GTK_WINDOW(chooser());
      EXPECT_STREQ(gtk_window_get_title(window), "Please locate Game.exe.");
      EXPECT_EQ(gtk_window_get_transient_for(window), GTK_WINDOW(MainWindowWidget()));
      EXPECT_TRUE(gtk_window_get_modal(window));
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(window), decoy.c_str());
    });
    // The chooser changes folder asynchronously, so the new folder has to be waited for; the
    // returned string is the caller's to free.
    ASSERT_TRUE(WaitOnGtk([&] {
      gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser()));
      const bool there = folder != nullptr && decoy == folder;
      g_free(folder);
      return there;
    }));
    Settle();
    OnGtkThread([&] {
      EXPECT_FALSE(ok_sensitive());
      gtk_dialog_response(GTK_DIALOG(chooser()), GTK_RESPONSE_ACCEPT);  // forced
    });
    Settle();
    OnGtkThread([&] {
      // The forced response must be refused as well: an insensitive button alone does not stop a
      // response sent another way.
      EXPECT_NE(chooser(), nullptr);
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser()), product.c_str());
    });
    ASSERT_TRUE(WaitOnGtk(ok_sensitive));
    OnGtkThread([&] { gtk_dialog_response(GTK_DIALOG(chooser()), GTK_RESPONSE_ACCEPT); });
    // The join makes it safe to read answer, which the other thread writes without a lock.
    run.join();
    EXPECT_EQ(answer, product);

    std::thread cancelled([&] {
      answer = dialog.BrowseInstallFolder(u"Please locate Game.exe.", u"Game.exe");
    });
    ASSERT_TRUE(WaitOnGtk([&] { return chooser() != nullptr; }));
    OnGtkThread([&] { gtk_dialog_response(GTK_DIALOG(chooser()), GTK_RESPONSE_CANCEL); });
    cancelled.join();
    // answer held the product path before, so nullopt shows that the cancelled call really
    // replaced it.
    EXPECT_EQ(answer, std::nullopt);
  });
}

TEST_F(GtkDialogHostTest, EndingTheDialogReleasesAWaitingBrowserAndClosesIt) {
  std::optional<std::string> answer = "not answered";
  std::thread run;
  Run([&](DialogHost&, Dialog& dialog) {
    ASSERT_TRUE(WaitOnGtk([] { return MainWindowWidget() != nullptr; }));
    run = std::thread([&] {
      answer = dialog.BrowseInstallFolder(u"Please locate Game.exe.", u"Game.exe");
    });
    // The script ends with the browser still open, which ends the run while the other thread
    // waits.
    ASSERT_TRUE(WaitOnGtk([] { return FindVisibleWindow("deltaup-folder-browser"); }));
  });
  // Returns only because RunModal closes the dialog on its way out; if the waiting call were not
  // released, the test would hang here.
  run.join();
  EXPECT_EQ(answer, std::nullopt);
  host_.reset();
  // No loop runs any more, so pending events are handled by hand until none is left, letting the
  // chooser's closing finish.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(FindVisibleWindow("deltaup-folder-browser"), nullptr);
}

TEST_F(GtkDialogHostTest, AfterTheDialogEndsWaitingCallsReturnAtOnce) {
  // An empty script: the dialog opens and ends at once.
  Run([](DialogHost&, Dialog&) {});
  Dialog& dialog = host_->dialog();
  // Called off the GTK thread with no loop running, so a call that still waited for an answer
  // would never return and the join would hang.
  std::thread late([&] {
    dialog.SetCaption(u"late");
    dialog.SetBarPosition(ControlId::IDC_FILE_PROGRESS, 50);
    dialog.ShowMessageBox(u"Done", u"Ok", MessageBoxKind::kInformation,
                          MessageBoxOwner::kDialog);
    EXPECT_EQ(dialog.BrowseInstallFolder(u"Please locate Game.exe.", u"Game.exe"),
              std::nullopt);
  });
  late.join();
}

}  // namespace
}  // namespace deltaup
