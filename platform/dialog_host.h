// A front end that shows the main dialog (the GTK window, or the console)
// and hands the user's actions to the dialog's logic.
#ifndef DELTAUP_PLATFORM_DIALOG_HOST_H_
#define DELTAUP_PLATFORM_DIALOG_HOST_H_

#include "platform/dialog.h"

namespace deltaup {

// What the user did, delivered on the front end's own (user-interface)
// thread. The logic may start a run thread from OnUpdateClicked; that thread
// then talks to the Dialog, whose implementation does the hand-over.
class DialogEvents {
 public:
  virtual ~DialogEvents() = default;
  // The dialog exists and is about to be shown: set captions, icon, texts.
  virtual void OnInitDialog(Dialog& dialog) = 0;
  virtual void OnUpdateClicked() = 0;
  virtual void OnExitClicked() = 0;
  // The window's close box; a front end without one never calls it.
  virtual void OnCloseClicked() {}
};

class DialogHost {
 public:
  virtual ~DialogHost() = default;
  // Shows the dialog modally and delivers events until EndDialog is called;
  // returns the code given to EndDialog.
  virtual int RunModal(DialogEvents& events) = 0;
  // Ends RunModal; called on the user-interface thread (from an event).
  virtual void EndDialog(int code) = 0;
  // The dialog's calls, valid from RunModal's start to its end. Before
  // RunModal, only ShowMessageBox with MessageBoxOwner::kNone is called: the
  // start-up error box, shown when the dialog itself will never appear.
  virtual Dialog& dialog() = 0;
};

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_DIALOG_HOST_H_
