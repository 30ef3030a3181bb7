// Hands calls from any thread to the thread that runs the GLib main loop,
// the only thread that may call GTK.
#ifndef DELTAUP_PLATFORM_GTK_MAIN_THREAD_BRIDGE_H_
#define DELTAUP_PLATFORM_GTK_MAIN_THREAD_BRIDGE_H_

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace deltaup {

class MainThreadBridge {
 public:
  // Binds to the calling thread, which runs the default main context.
  MainThreadBridge();
  ~MainThreadBridge();
  MainThreadBridge(const MainThreadBridge&) = delete;
  MainThreadBridge& operator=(const MainThreadBridge&) = delete;

  bool OnMainThread() const;

  // Runs work on the main thread: at once when called there, otherwise from
  // the main loop, in the order posted. Work is dropped once closed.
  void Post(std::function<void()> work);

  // Starts work on the main thread and waits until work calls the finish it
  // is given (a box or a browser answers later). On the main thread itself
  // the main context is iterated meanwhile. False when closed first.
  using Finish = std::function<void()>;
  bool RunAndWait(std::function<void(Finish finish)> work);

  // Drops pending work and releases every waiter; later calls do nothing.
  void Close();

 private:
  struct Wait {
    bool finished = false;
  };
  static gboolean RunNext(gpointer self);
  bool WaitOnMainThread(std::function<void(Finish)> work);

  GMainContext* const context_;
  const std::thread::id main_thread_;
  std::mutex mutex_;
  std::condition_variable answered_;
  std::deque<std::function<void()>> pending_;
  guint source_id_ = 0;  // the pending dispatch, 0 when none
  bool closed_ = false;
};

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_GTK_MAIN_THREAD_BRIDGE_H_
