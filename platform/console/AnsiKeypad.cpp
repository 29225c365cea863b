// The ANSI driver's keypad: what a key sends on the line.
//
// The program reads a key as a one-byte code (KbdGetKey) and sends
// ConsoleKeyBytes of that code. The code alone cannot tell Shift-Up from Up
// or a typed box glyph from the cursor key of the same code, so the keypad
// looks at the key the code was read from, with its shift flags
// (KeyReadFor); a code asked for on its own is taken as its key without
// modifiers. The sequences are those of a VT220 and of xterm: the cursor
// keys in the normal or the application form (DECCKM), with Shift or Ctrl
// in xterm's modifier form ESC [ 1 ; m X in either mode, the editing keys
// as ESC [ n ~, F1-F4 as SS3 P-S and F5-F12 as ESC [ n ~.
#include <string_view>

#include "platform/console/AnsiConsole.h"
#include "platform/console/AnsiDriver.h"
#include "platform/console/Keyboard.h"
#include "platform/console/LineEnds.h"

namespace pc::ansi {

namespace {

// The cursor keys: the plain and the Ctrl scan codes, the final letter.
struct CursorKey {
  uint8_t Scan;
  uint8_t CtrlScan;
  char Letter;
};
constexpr CursorKey CursorKeys[] = {
    {scan::Up, scan::CtrlUp, 'A'},
    {scan::Down, scan::CtrlDown, 'B'},
    {scan::Right, scan::CtrlRight, 'C'},
    {scan::Left, scan::CtrlLeft, 'D'},
};

// xterm's modifier parameter: 1 + 1 for Shift + 4 for Ctrl.
inline constexpr int ShiftModifier = 1;
inline constexpr int CtrlModifier = 4;

// Every other key with a sequence of its own, by its scan code (ASCII 0).
struct KeySequence {
  uint8_t Scan;
  std::string_view Text;
};
constexpr KeySequence Keys[] = {
    {scan::Home, "\x1b[1~"},       {scan::Insert, "\x1b[2~"},     {scan::Delete, "\x1b[3~"},
    {scan::End, "\x1b[4~"},        {scan::PageUp, "\x1b[5~"},     {scan::PageDown, "\x1b[6~"},
    {scan::F1, "\x1bOP"},          {scan::F1 + 1, "\x1bOQ"},      {scan::F1 + 2, "\x1bOR"},
    {scan::F1 + 3, "\x1bOS"},      {scan::F1 + 4, "\x1b[15~"},    {scan::F1 + 5, "\x1b[17~"},
    {scan::F1 + 6, "\x1b[18~"},    {scan::F1 + 7, "\x1b[19~"},    {scan::F1 + 8, "\x1b[20~"},
    {scan::F11, "\x1b[23~"},       {scan::F12, "\x1b[24~"},       {scan::Tab, "\x1b[Z"},  // Shift-Tab
};

uint8_t BackspaceChoice = 0;

void Append(KeyBytes& out, std::string_view text) {
  for (char c : text) {
    if (out.Length < out.Bytes.size()) out.Bytes[out.Length++] = static_cast<uint8_t>(c);
  }
}

KeyBytes One(uint8_t b) {
  KeyBytes out;
  out.Bytes[0] = b;
  out.Length = 1;
  return out;
}

// The key a code stands for when it was not just read: its character, or
// the extended key of that code without modifiers.
BiosKey KeyOfCode(uint8_t code) {
  if (code == BackspaceBs) return {BackspaceBs, scan::Backspace};
  if (code < 128) return {code, 0};
  for (int s = 0; s < 256; ++s) {
    if (ExtendedKeyCode(static_cast<uint8_t>(s)) == code) return {0, static_cast<uint8_t>(s)};
  }
  return {code, 0};
}

bool CursorKeySequence(const BiosKey& key, KeyBytes& out) {
  for (const CursorKey& k : CursorKeys) {
    const bool ctrl = key.Scan == k.CtrlScan;
    if (key.Scan != k.Scan && !ctrl) continue;
    int modifier = 1;
    if (key.Shifts & shift::EitherShift) modifier += ShiftModifier;
    if (ctrl || (key.Shifts & shift::Ctrl)) modifier += CtrlModifier;
    if (modifier > 1) {
      const char digit = static_cast<char>('0' + modifier);
      Append(out, "\x1b[1;");
      Append(out, std::string_view(&digit, 1));
    } else {
      Append(out, Driver().CursorKeysApplication ? "\x1bO" : "\x1b[");
    }
    Append(out, std::string_view(&k.Letter, 1));
    return true;
  }
  return false;
}

}  // namespace

}  // namespace pc::ansi

namespace pc {

void SetBackspaceByte(uint8_t byte) { ansi::BackspaceChoice = byte; }

KeyBytes ConsoleKeyBytes(uint8_t code) {
  if (KeyBytes mapped; MappedKeyBytes(code, mapped)) return mapped;  // --omap (LineEnds.h)
  BiosKey key;
  if (!KeyReadFor(code, key)) key = ansi::KeyOfCode(code);
  const bool loaded = ansi::Driver().Loaded;
  if (key.Ascii == BackspaceBs && key.Scan == scan::Backspace) {
    if (ansi::BackspaceChoice != 0) return ansi::One(ansi::BackspaceChoice);
    return ansi::One(loaded ? BackspaceDel : code);
  }
  if (!loaded || key.Ascii != 0) return ansi::One(code);
  KeyBytes out;
  if (ansi::CursorKeySequence(key, out)) return out;
  for (const ansi::KeySequence& k : ansi::Keys) {
    if (k.Scan != key.Scan) continue;
    ansi::Append(out, k.Text);
    return out;
  }
  return ansi::One(code);
}

uint8_t ConsoleKeyCode(const BiosKey& key) {
  if (!ansi::Driver().Loaded || key.Ascii != 0) return 0;
  for (const ansi::CursorKey& k : ansi::CursorKeys) {
    if (key.Scan == k.CtrlScan) return ExtendedKeyCode(k.Scan);
  }
  return 0;
}

}  // namespace pc
