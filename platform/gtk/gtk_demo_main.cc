// deltaup-gtk-demo: the GTK dialog over a simulated run, for trying the
// window by hand and for screenshots. Update asks for a folder holding the
// base file, then moves both bars through the given number of records and
// shows a summary; exit ends with 0.
//   deltaup-gtk-demo [--records N] [--base-file NAME] [--step-ms MS]
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/env_linux.h"
#include "platform/gtk/gtk_dialog_host.h"

namespace deltaup {
namespace {

struct DemoOptions {
  // With these defaults a run sleeps for 5 records of 101 steps of 10 ms each, a little over 5
  // seconds.
  int records = 5;
  std::u16string base_file = u"Game.exe";
  int step_ms = 10;
};

// Each byte becomes one UTF-16 unit with no decoding, which is right for ASCII such as the digits
// from std::to_string.
std::u16string Widen(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

// A small square icon, made here so the demo needs no files.
std::string IconPng() {
  GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
  // The pixel is read as RGBA, so the last ff makes the blue opaque.
  gdk_pixbuf_fill(icon, 0x2a7fffff);
  gchar* bytes = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(icon, &bytes, &size, "png", nullptr, nullptr);
  // Built with the length, since PNG data holds zero bytes; the string is a copy, so the buffer
  // can be freed next.
  std::string png(bytes, size);
  g_free(bytes);
  g_object_unref(icon);
  return png;
}

class DemoEvents : public DialogEvents {
 public:
  DemoEvents(DialogHost& host, Env& env, const DemoOptions& options)
      : host_(host), env_(env), options_(options) {}

  void OnInitDialog(Dialog& dialog) override {
    dialog.SetCaption(u"Demo Product");
    const std::string png = IconPng();
    dialog.SetIcon(reinterpret_cast<const uint8_t*>(png.data()), png.size());
    dialog.SetButtonText(ControlId::IDC_UPDATE, u"Update");
    dialog.SetButtonText(ControlId::IDC_EXIT, u"Exit");
  }

  void OnUpdateClicked() override {
    if (running_.exchange(true)) return;  // one run at a time
    // The run needs its own thread: its browser and message box calls block until the user
    // answers, and the GTK thread has to stay free to show them.
    env_.StartDetachedThread([this] { Run(host_.dialog()); },
                             ThreadPriority::kBelowNormal);
  }

  void OnExitClicked() override { host_.EndDialog(0); }

 private:
  void Run(Dialog& dialog) {
    dialog.SetBarPosition(ControlId::IDC_TOTAL_PROGRESS, 0);
    dialog.SetBarPosition(ControlId::IDC_FILE_PROGRESS, 0);
    const std::optional<std::string> folder = dialog.BrowseInstallFolder(
        u"Please locate " + options_.base_file + u".", options_.base_file);
    // No folder was chosen. The buttons have not been disabled yet, so clearing the flag is enough
    // to let Update start again.
    if (!folder) {
      running_ = false;
      return;
    }
    dialog.SetButtonEnabled(ControlId::IDC_UPDATE, false);
    dialog.SetButtonEnabled(ControlId::IDC_EXIT, false);
    // The range is the record count: with 5 records the total bar moves by fifths and is full as
    // soon as the last record starts, because the loop sets i + 1 before the file bar moves.
    dialog.SetBarRange(ControlId::IDC_TOTAL_PROGRESS, 0, options_.records);
    for (int i = 0; i < options_.records; ++i) {
      dialog.SetBarPosition(ControlId::IDC_TOTAL_PROGRESS, i + 1);
      dialog.SetBarPosition(ControlId::IDC_FILE_PROGRESS, 0);
      dialog.SetCaption(u"Data\\file" + Widen(std::to_string(i + 1)) + u".pak");
      // Both ends count, so the bar shows 0 and 100 and each record takes 101 pauses.
      for (int percent = 0; percent <= 100; ++percent) {
        dialog.SetBarPosition(ControlId::IDC_FILE_PROGRESS, percent);
        env_.SleepForMilliseconds(options_.step_ms);
      }
    }
    const std::u16string n = Widen(std::to_string(options_.records));
    dialog.SetCaption(u"Done");
    dialog.ShowMessageBox(u"Done", u"Ok\t" + n + u"/" + n + u"\nSkip\t0 (0/0)\n",
                          MessageBoxKind::kInformation, MessageBoxOwner::kDialog);
    dialog.SetButtonEnabled(ControlId::IDC_UPDATE, true);
    dialog.SetButtonEnabled(ControlId::IDC_EXIT, true);
    // Cleared last: a click that lands after Update is enabled but before this line is dropped by
    // the exchange, not run beside this thread.
    running_ = false;
  }

  DialogHost& host_;
  Env& env_;
  const DemoOptions options_;
  // Set on the GTK thread by a click and cleared on the run thread.
  std::atomic<bool> running_{false};
};

bool ParseOptions(int argc, char** argv, DemoOptions* options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--records") == 0) {
      options->records = atoi(argv[i + 1]);
    } else if (strcmp(argv[i], "--base-file") == 0) {
      options->base_file = Widen(argv[i + 1]);
    } else if (strcmp(argv[i], "--step-ms") == 0) {
      options->step_ms = atoi(argv[i + 1]);
    } else {
      return false;
    }
  }
  // The program name plus whole pairs makes argc odd. A lone "--records" gives argc 2: the loop
  // never looks at it, and this check refuses it. atoi turns a word into 0, which the record check
  // refuses too.
  return argc % 2 == 1 && options->records > 0 && options->step_ms >= 0;
}

}  // namespace
}  // namespace deltaup

int main(int argc, char** argv) {
  // Opened before the options are parsed, because GTK first takes its own arguments out of argc
  // and argv and ParseOptions refuses names it does not know.
  std::unique_ptr<deltaup::DialogHost> host =
      deltaup::OpenGtkDialogHost(&argc, &argv);
  if (!host) {
    fprintf(stderr, "deltaup-gtk-demo: cannot open a display\n");
    return 1;
  }
  deltaup::DemoOptions options;
  if (!deltaup::ParseOptions(argc, argv, &options)) {
    fprintf(stderr,
            "usage: deltaup-gtk-demo [--records N] [--base-file NAME] "
            "[--step-ms MS]\n");
    return 2;
  }
  deltaup::LinuxEnv env;
  deltaup::DemoEvents events(*host, env, options);
  return host->RunModal(events);
}
