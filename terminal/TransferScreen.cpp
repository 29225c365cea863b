#include "terminal/TransferScreen.h"

#include "platform/console/Keyboard.h"
#include "platform/ui/UiAsk.h"
#include "platform/ui/UiKit.h"
#include "platform/ui/UiWindows.h"
#include "terminal/MessageBox.h"
#include "terminal/ProgressWindow.h"
#include "terminal/Settings.h"
#include "terminal/Terminal.h"
#include "transfer/Channel.h"

namespace {
constexpr uint8_t Escape = 27;
constexpr int PromptScreen = 1;

// The abort hook: ESC ends the transfer, and the window says so at once.
bool EscCancels() {
  if (!EscPressed()) return false;
  ShowCancelSeen();
  return true;
}
}  // namespace

TransferScreen::TransferScreen() {
  uint8_t top = 0, bottom = 0;
  CurRead(x_, y_, top, bottom);
  CurHide();
  OpenProgressWindow();
}

void TransferScreen::Close() {
  if (closed_) return;
  closed_ = true;
  WinClose();
  CurNormal();
  CurPlace(x_, y_);
}

void TransferScreen::Fail(const std::string& message) {
  Close();
  ShowMessage(message);
}

TransferScreen::~TransferScreen() { Close(); }

uint16_t ActivePort() { return static_cast<uint16_t>(PortSettings.port); }

bool PromptFor(const char* prompt, std::string& answer) {
  answer.clear();
  ScrSave(PromptScreen);
  AskString(3, 12, 70, prompt, 1, answer);
  ScrRestore(PromptScreen);
  return AskLastKey() != Escape;
}

void InstallHooks(uint16_t port) {
  XferSetFileNameHook(port, ShowFileName);
  XferSetProgressHook(port, ShowProgress);
  XferSetAbortHook(port, EscCancels);
  // A key waiting is asked about inside the engine's waits, so ESC need not
  // wait for the prompt in hand to run out; other keys change nothing.
  XferSetAbortWatch(port, KeyPressed);
}
