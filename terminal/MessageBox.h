#pragma once
// A short message for the user, framed in the middle of the screen, until a
// key is pressed; the screen beneath comes back.
//
// A command that the menu runs and that closes the whole menu when it ends
// (a transfer) tells its outcome once the menu is gone: while a MessageHold
// lives, ShowMessage keeps its text, and ShowHeldMessages, called when the
// menu has ended, shows what was kept. So the key that closes the box finds
// the terminal under it, not a menu that is about to vanish.
#include <string>

void ShowMessage(const std::string& text);

class MessageHold {
 public:
  MessageHold();
  ~MessageHold();
  MessageHold(const MessageHold&) = delete;
  MessageHold& operator=(const MessageHold&) = delete;
};

// Keeps text for ShowHeldMessages, as ShowMessage does under a hold: for a
// command of the menu whose word waits until the menu has ended.
void ShowMessageAfterMenu(const std::string& text);
// Shows the messages kept by a hold that has ended, oldest first; nothing
// when none is kept.
void ShowHeldMessages();
