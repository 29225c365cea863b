#include "platform/console/Keyboard.h"

#include <deque>

#include "platform/Machine.h"
#include "platform/console/AnsiConsole.h"

namespace pc {

namespace {

struct KeyboardState {
  std::deque<BiosKey> keys;
  std::deque<MouseEvent> mouse;
  bool mousePresent = false;
  bool scanPending = false;  // ReadKey gave 0; the scan code comes next
  uint8_t pendingScan = 0;
  KeyStarvedHook starved = nullptr;
  bool readerWaiting = false;  // KbdGetKey is in its wait
  BiosKey lastKey;             // what KbdGetKey's last answer came from
  uint8_t lastCode = 0;
  bool lastValid = false;
};

// At namespace scope, not in a function: KeyPressed runs on every pass of
// the program's polling loops, and a function's static would cost it a call
// and a guard test each time.
KeyboardState keyboard;

KeyboardState& State() { return keyboard; }

bool InRange(uint8_t v, uint8_t lo, uint8_t hi) { return v >= lo && v <= hi; }

// Marks the UI kit's key reader as waiting for as long as it waits (also
// when a test's starved hook ends the wait with an exception).
struct ReaderWaiting {
  bool& flag;
  explicit ReaderWaiting(bool& f, bool on) : flag(f) { flag = on; }
  ~ReaderWaiting() { flag = false; }
};

void WaitForInput(bool mouseToo) {
  ReaderWaiting waiting(State().readerWaiting, mouseToo);
  for (;;) {
    TheMachine().PollBoundary();
    KeyboardState& s = State();
    if (!s.keys.empty() || s.scanPending) return;
    if (mouseToo && s.mousePresent && !s.mouse.empty()) return;
    if (s.starved) s.starved();
  }
}

}  // namespace

uint8_t ExtendedKeyCode(uint8_t scan) {
  if (scan == 15 || InRange(scan, 16, 25) || InRange(scan, 30, 38) || InRange(scan, 44, 50) ||
      InRange(scan, 59, 68) || InRange(scan, 71, 73) || scan == 75 || scan == 77 ||
      InRange(scan, 79, 127)) {
    return static_cast<uint8_t>(scan + 128);
  }
  if (InRange(scan, 128, 140)) return static_cast<uint8_t>(scan + 6);
  return 0;
}

void PushKey(BiosKey key) {
  State().keys.push_back(key);
  TheMachine().NoteActivity();
}

void PushText(const std::string& text) {
  for (char c : text) PushKey({static_cast<uint8_t>(c), 0});
}

void PushExtended(uint8_t scanCode) { PushKey({0, scanCode}); }

bool PushAnswer(std::string_view text) {
  if (State().keys.size() + text.size() > BiosKeyBufferKeys) return false;
  for (char c : text) PushKey({static_cast<uint8_t>(c), 0});
  return true;
}

void PushMouse(MouseEvent event) {
  State().mouse.push_back(event);
  TheMachine().NoteActivity();
}

void SetMousePresent(bool present) { State().mousePresent = present; }
bool MousePresent() { return State().mousePresent; }
bool KeyReaderWaiting() { return State().readerWaiting; }

bool KeyReadFor(uint8_t code, BiosKey& key) {
  const KeyboardState& s = State();
  if (!s.lastValid || s.lastCode != code) return false;
  key = s.lastKey;
  return true;
}

namespace {

uint8_t Gave(BiosKey key, uint8_t code) {
  KeyboardState& s = State();
  s.lastKey = key;
  s.lastCode = code;
  s.lastValid = true;
  return code;
}

}  // namespace

size_t KeysWaiting() { return State().keys.size(); }
size_t MouseEventsWaiting() { return State().mouse.size(); }

void ResetKeyboard() {
  KeyStarvedHook keep = State().starved;
  State() = KeyboardState{};
  State().starved = keep;
}

void SetKeyStarvedHook(KeyStarvedHook hook) { State().starved = hook; }

}  // namespace pc

bool KeyPressed() {
  pc::TheMachine().PollBoundary();
  const auto& s = pc::State();
  return s.scanPending || !s.keys.empty();
}

uint8_t ReadKey() {
  pc::WaitForInput(false);
  auto& s = pc::State();
  s.lastValid = false;
  if (s.scanPending) {
    s.scanPending = false;
    return s.pendingScan;
  }
  const pc::BiosKey key = s.keys.front();
  s.keys.pop_front();
  if (key.Ascii == 0) {
    s.scanPending = true;
    s.pendingScan = key.Scan;
  }
  return key.Ascii;
}

uint8_t KbdGetKey() {
  for (;;) {
    pc::WaitForInput(true);
    auto& s = pc::State();
    s.lastValid = false;
    if (s.scanPending) {  // a raw read left half an extended key
      s.scanPending = false;
      if (uint8_t code = pc::ExtendedKeyCode(s.pendingScan)) return code;
      continue;
    }
    if (s.keys.empty()) {
      const pc::MouseEvent event = s.mouse.front();
      s.mouse.pop_front();
      return static_cast<uint8_t>(event);
    }
    const pc::BiosKey key = s.keys.front();
    s.keys.pop_front();
    if (key.Ascii != 0) return pc::Gave(key, key.Ascii);
    if (uint8_t code = pc::ExtendedKeyCode(key.Scan)) return pc::Gave(key, code);
    if (uint8_t code = pc::ConsoleKeyCode(key)) return pc::Gave(key, code);
  }
}
