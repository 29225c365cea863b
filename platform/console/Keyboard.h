#pragma once
// The keyboard as the program sees it: the BIOS key buffer of (ASCII, scan)
// pairs, the console's key-waiting test and raw two-byte read, the mouse
// events of a mouse driver, and the UI kit's key reader KbdGetKey.
//
// Host input (the renderer's key decoder) and tests put keys in with PushKey;
// KeyPressed and KbdGetKey are platform boundaries, so waiting for a key lets
// the hardware run and the idle logic sleep.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Console: true when a key is waiting (or the second byte of an extended key).
bool KeyPressed();
// Console: the next key's ASCII code; for an extended key 0, and the scan
// code at the next call. Waits when nothing is waiting.
uint8_t ReadKey();
// UI kit: waits for a key or mouse event and returns its one-byte code:
// the character code; an extended key's scan + 128 (or + 6 for scan codes
// 128-140); mouse buttons and movement 128-133. Other extended keys are
// skipped, but for those the console driver's keypad gives a code
// (ConsoleKeyCode: with the ANSI driver, Ctrl-Up and Ctrl-Down).
uint8_t KbdGetKey();

namespace pc {

// The BIOS's shift flags (its keyboard flag byte at 0040:0017).
namespace shift {
inline constexpr uint8_t RightShift = 0x01;
inline constexpr uint8_t LeftShift = 0x02;
inline constexpr uint8_t EitherShift = RightShift | LeftShift;
inline constexpr uint8_t Ctrl = 0x04;
inline constexpr uint8_t Alt = 0x08;
}  // namespace shift

struct BiosKey {
  uint8_t Ascii = 0;
  uint8_t Scan = 0;
  // The shift flags as they stood when the key was typed. The BIOS buffer
  // holds only the pair, and a program that tells Shift-Up from Up reads
  // the flags; keys wait in the buffer here, so each keeps its own.
  uint8_t Shifts = 0;
  friend bool operator==(const BiosKey&, const BiosKey&) = default;
};

enum class MouseEvent : uint8_t {
  Up = 128,
  Down = 129,
  Left = 130,
  Right = 131,
  RightButton = 132,
  LeftButton = 133,
};

// Scan codes the program and the menus rely on.
namespace scan {
inline constexpr uint8_t Escape = 0x01;
inline constexpr uint8_t Backspace = 0x0E;
inline constexpr uint8_t Tab = 0x0F;
inline constexpr uint8_t Enter = 0x1C;
inline constexpr uint8_t F1 = 0x3B;
inline constexpr uint8_t F10 = 0x44;
inline constexpr uint8_t F11 = 0x85;
inline constexpr uint8_t F12 = 0x86;
inline constexpr uint8_t Home = 0x47;
inline constexpr uint8_t Up = 0x48;
inline constexpr uint8_t PageUp = 0x49;
inline constexpr uint8_t Left = 0x4B;
inline constexpr uint8_t Right = 0x4D;
inline constexpr uint8_t End = 0x4F;
inline constexpr uint8_t Down = 0x50;
inline constexpr uint8_t PageDown = 0x51;
inline constexpr uint8_t Insert = 0x52;
inline constexpr uint8_t Delete = 0x53;
inline constexpr uint8_t AltQ = 0x10;
inline constexpr uint8_t AltU = 0x16;
inline constexpr uint8_t AltI = 0x17;
inline constexpr uint8_t AltO = 0x18;
inline constexpr uint8_t AltD = 0x20;
inline constexpr uint8_t CtrlLeft = 0x73;
inline constexpr uint8_t CtrlRight = 0x74;
inline constexpr uint8_t CtrlUp = 0x8D;
inline constexpr uint8_t CtrlDown = 0x91;
}  // namespace scan

// The one-byte code KbdGetKey gives an extended key, or 0 when it skips it.
uint8_t ExtendedKeyCode(uint8_t scan);

// The BIOS key buffer's 16 words hold 15 keys (one is kept free to tell a
// full buffer from an empty one).
inline constexpr size_t BiosKeyBufferKeys = 15;

// Typed keys: the host input holds them back while many wait (its tty
// buffer keeps the rest), so they are never lost here.
void PushKey(BiosKey key);
void PushText(const std::string& text);     // plain characters, one key each
// An answer a console driver gives the far side (a cursor report): it goes
// in whole while the key buffer has room for it within the BIOS's 15 keys,
// and is dropped whole otherwise, so a far side that asks and never reads
// fills no memory and keeps at most a buffer's worth ahead of a typed key.
// False when dropped.
bool PushAnswer(std::string_view text);
void PushExtended(uint8_t scanCode);        // ASCII 0 with a scan code
void PushMouse(MouseEvent event);
void SetMousePresent(bool present);         // the mouse driver's presence
bool MousePresent();
// True while KbdGetKey waits for a key or mouse event. The host's mouse
// events matter only to a reader that is polling for them (a mouse driver's
// clicks in the terminal are not menu picks later).
bool KeyReaderWaiting();
// The key KbdGetKey's last answer came from, when that answer was code;
// false after another code, a mouse event or a raw read (ReadKey). A
// console driver's keypad reads the key, and its shift flags, this way.
bool KeyReadFor(uint8_t code, BiosKey& key);
size_t KeysWaiting();
size_t MouseEventsWaiting();
void ResetKeyboard();

// Called when KbdGetKey or ReadKey would wait with nothing in the buffer and
// nothing can ever come (a test that ran out of keys). Default: none, keep
// waiting. Tests install one that ends the test.
using KeyStarvedHook = void (*)();
void SetKeyStarvedHook(KeyStarvedHook hook);

}  // namespace pc
