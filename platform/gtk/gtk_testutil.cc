/*
 * Lets a script thread drive live GTK widgets while another thread runs the main loop. Lookups by
 * widget name walk the widget tree on the GTK thread, and OnGtkThread carries the script's work
 * there through an idle source. WaitOnGtk polls by the same route, and ScriptedEvents uses it to
 * end the dialog once its script returns.
 */
#include "platform/gtk/gtk_testutil.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>

namespace deltaup {
namespace {

struct Search {
  const char* name;
  GtkWidget* found;
};

void SearchNamed(GtkWidget* widget, gpointer data) {
  auto* search = static_cast<Search*>(data);
  // gtk_container_forall cannot be stopped, so after a match the remaining visits return here and
  // the first match stands.
  if (search->found != nullptr) return;
  if (strcmp(gtk_widget_get_name(widget), search->name) == 0) {
    search->found = widget;
    return;
  }
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), SearchNamed, data);
  }
}

struct Call {
  std::function<void()> work;
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
};

gboolean RunCall(gpointer data) {
  auto* call = static_cast<Call*>(data);
  call->work();
  std::lock_guard<std::mutex> lock(call->mutex);
  call->done = true;
  // Notified under the lock: call lives on the waiter's stack, and the waiter cannot return and
  // destroy it until the lock is released.
  call->done_changed.notify_all();
  return G_SOURCE_REMOVE;
}

}  // namespace

GtkWidget* FindVisibleWindow(const char* name) {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* item = windows; item != nullptr && found == nullptr; item = item->next) {
    GtkWidget* window = GTK_WIDGET(item->data);
    if (gtk_widget_get_visible(window) &&
        strcmp(gtk_widget_get_name(window), name) == 0) {
      found = window;
    }
  }
  // Frees only the list; the windows in it are borrowed.
  g_list_free(windows);
  return found;
}

GtkWidget* FindNamedWidget(GtkWidget* root, const char* name) {
  Search search{name, nullptr};
  SearchNamed(root, &search);
  return search.found;
}

// Must not be called on the GTK thread: it would block the very loop that has to run the work.
void OnGtkThread(const std::function<void()>& work) {
  Call call;
  call.work = work;
  g_idle_add(RunCall, &call);
  std::unique_lock<std::mutex> lock(call.mutex);
  call.done_changed.wait(lock, [&] { return call.done; });
}

bool WaitOnGtk(const std::function<bool()>& condition) {
  // 500 tries with 10 ms between them give about five seconds of sleep.
  for (int i = 0; i < 500; ++i) {
    bool holds = false;
    OnGtkThread([&] { holds = condition(); });
    if (holds) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

ScriptedEvents::ScriptedEvents(DialogHost& host, Script script)
    : host_(host), script_(std::move(script)) {}

ScriptedEvents::~ScriptedEvents() { Join(); }

void ScriptedEvents::Join() {
  // A std::thread destroyed while still joinable ends the process.
  if (thread_.joinable()) thread_.join();
}

void ScriptedEvents::OnInitDialog(Dialog& dialog) {
  thread_ = std::thread([this, &dialog] {
    script_(host_, dialog);
    if (exit_clicks_ == 0) OnGtkThread([this] { host_.EndDialog(kScriptEnded); });
  });
}

void ScriptedEvents::OnExitClicked() {
  // Counted before the dialog ends, so that the script thread sees the click and does not end it
  // again with kScriptEnded.
  ++exit_clicks_;
  host_.EndDialog(0);
}

}  // namespace deltaup
