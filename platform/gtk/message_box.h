// A message box with one OK button, shown without waiting: closed runs when
// the box is gone, closed by the user or destroyed with its owner.
#ifndef DELTAUP_PLATFORM_GTK_MESSAGE_BOX_H_
#define DELTAUP_PLATFORM_GTK_MESSAGE_BOX_H_

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "platform/dialog.h"

namespace deltaup {

// With an owner the box is modal over it and centred on it; without one it
// leaves every other window usable. A warning's first paragraph (up to a
// blank line) is shown in bold, as its primary sentence. The box is named "deltaup-message-box",
// its text "deltaup-message-text", its icon "deltaup-message-icon".
void OpenMessageBox(GtkWindow* owner, const std::string& caption,
                    const std::string& text, MessageBoxKind kind,
                    std::function<void()> closed);

// A question with a question icon and two buttons, answered before it
// returns (a loop of its own runs meanwhile): true for the first button,
// which is not the default; each button's first letter is its mnemonic.
// Named "deltaup-question", its buttons "deltaup-question-yes" and
// "deltaup-question-no".
bool AskQuestion(GtkWindow* owner, const std::string& caption, const std::string& text,
                 const std::string& yes, const std::string& no);

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_GTK_MESSAGE_BOX_H_
