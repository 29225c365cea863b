#include "platform/host/KeyDecoder.h"

#include <array>
#include <string_view>

#include "platform/host/Cp437.h"

namespace pc {

namespace {

// Bytes of the host's key sequences.
inline constexpr uint8_t Esc = 0x1B;
inline constexpr uint8_t Csi = '[';   // ESC [
inline constexpr uint8_t Ss3 = 'O';   // ESC O
inline constexpr uint8_t SgrMouse = '<';
inline constexpr uint8_t X10Mouse = 'M';
inline constexpr uint8_t Del = 0x7F;
inline constexpr uint8_t CtrlH = 0x08;
inline constexpr uint8_t Tab = 0x09;
inline constexpr uint8_t CarriageReturn = 0x0D;

// BIOS scan codes beyond those the program names.
namespace sc {
inline constexpr uint8_t Space = 0x39;
inline constexpr uint8_t CtrlAt = 0x03;  // Ctrl-2: ASCII 0
inline constexpr uint8_t AltTab = 0xA5;
inline constexpr uint8_t Alt1 = 0x78;    // Alt-1 .. Alt-0, Alt-minus, Alt-equals follow
inline constexpr uint8_t Key1 = 0x02;    // the digit row's first key
inline constexpr uint8_t KeyEquals = 0x0D;
inline constexpr uint8_t KeypadStar = 0x37;
inline constexpr uint8_t KeypadMinus = 0x4A;
inline constexpr uint8_t KeypadPlus = 0x4E;
inline constexpr uint8_t ShiftF1 = 0x54;   // Shift-, Ctrl- and Alt-F1 .. F10 follow
inline constexpr uint8_t CtrlF1 = 0x5E;
inline constexpr uint8_t AltF1 = 0x68;
inline constexpr uint8_t ShiftF11 = 0x87;  // F11, F12 pairs of the enhanced keyboard
inline constexpr uint8_t CtrlF11 = 0x89;
inline constexpr uint8_t AltF11 = 0x8B;
}  // namespace sc

// Scan codes of the US layout's keys, by the ASCII character they give.
constexpr std::array<uint8_t, 128> BuildAsciiScan() {
  std::array<uint8_t, 128> t{};
  auto put = [&t](std::string_view chars, uint8_t first) {
    for (char c : chars) t[static_cast<uint8_t>(c)] = first++;
  };
  put("1234567890-=", sc::Key1);
  put("!@#$%^&*()_+", sc::Key1);
  put("qwertyuiop[]", 0x10);
  put("QWERTYUIOP{}", 0x10);
  put("asdfghjkl;'`", 0x1E);
  put("ASDFGHJKL:\"~", 0x1E);
  put("\\zxcvbnm,./", 0x2B);
  put("|ZXCVBNM<>?", 0x2B);
  t[' '] = sc::Space;
  // Control characters are Ctrl with their key, with the few named keys.
  for (uint8_t c = 1; c <= 26; ++c) t[c] = t['a' + c - 1];
  t[CtrlH] = scan::Backspace;
  t[Tab] = scan::Tab;
  t[CarriageReturn] = scan::Enter;
  t[Esc] = scan::Escape;
  t[0x1C] = t['\\'];
  t[0x1D] = t[']'];
  t[0x1E] = t['6'];
  t[0x1F] = t['-'];
  t[Del] = scan::Backspace;
  return t;
}
constexpr std::array<uint8_t, 128> AsciiScan = BuildAsciiScan();

BiosKey PlainKey(uint8_t c) {
  if (c == 0) return {0, sc::CtrlAt};
  if (c == Del) return {CtrlH, scan::Backspace};
  return {c, AsciiScan[c]};
}

// Alt with the key that gives c: ASCII 0 and the key's Alt scan code, or
// nothing for keys the BIOS has no Alt code for.
std::optional<BiosKey> AltKey(uint8_t c) {
  if (c == Tab) return BiosKey{0, sc::AltTab};
  if (c == Del || c == CtrlH) return BiosKey{0, scan::Backspace};
  if (c == CarriageReturn) return BiosKey{0, scan::Enter};
  if (c <= ' ' || c >= Del) return std::nullopt;
  const uint8_t key = AsciiScan[c];
  if (key >= sc::Key1 && key <= sc::KeyEquals) {
    return BiosKey{0, static_cast<uint8_t>(sc::Alt1 + key - sc::Key1)};
  }
  return BiosKey{0, key};
}

// A navigation or function key with its BIOS codes under each modifier
// (Shift leaves the grey keys as they are).
struct ModifiedKey {
  uint8_t Plain, Shift, Ctrl, Alt;
};

constexpr ModifiedKey FunctionKey(int n) {  // F1..F12
  if (n <= 10) {
    const auto i = static_cast<uint8_t>(n - 1);
    return {static_cast<uint8_t>(scan::F1 + i), static_cast<uint8_t>(sc::ShiftF1 + i),
            static_cast<uint8_t>(sc::CtrlF1 + i), static_cast<uint8_t>(sc::AltF1 + i)};
  }
  const auto i = static_cast<uint8_t>(n - 11);
  return {static_cast<uint8_t>(scan::F11 + i), static_cast<uint8_t>(sc::ShiftF11 + i),
          static_cast<uint8_t>(sc::CtrlF11 + i), static_cast<uint8_t>(sc::AltF11 + i)};
}

inline constexpr ModifiedKey KeyUp{scan::Up, scan::Up, 0x8D, 0x98};
inline constexpr ModifiedKey KeyDown{scan::Down, scan::Down, 0x91, 0xA0};
inline constexpr ModifiedKey KeyLeft{scan::Left, scan::Left, 0x73, 0x9B};
inline constexpr ModifiedKey KeyRight{scan::Right, scan::Right, 0x74, 0x9D};
inline constexpr ModifiedKey KeyHome{scan::Home, scan::Home, 0x77, 0x97};
inline constexpr ModifiedKey KeyEnd{scan::End, scan::End, 0x75, 0x9F};
inline constexpr ModifiedKey KeyPageUp{scan::PageUp, scan::PageUp, 0x84, 0x99};
inline constexpr ModifiedKey KeyPageDown{scan::PageDown, scan::PageDown, 0x76, 0xA1};
inline constexpr ModifiedKey KeyInsert{scan::Insert, scan::Insert, 0x92, 0xA2};
inline constexpr ModifiedKey KeyDelete{scan::Delete, scan::Delete, 0x93, 0xA3};

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl). The BIOS code
// is that of the strongest modifier; the key keeps every one held in its
// shift flags, as the BIOS's flag byte would show them.
BiosKey WithModifier(const ModifiedKey& key, int modifier) {
  constexpr int ShiftBit = 1, AltBit = 2, CtrlBit = 4;
  const int bits = modifier > 1 ? modifier - 1 : 0;
  const auto shifts = static_cast<uint8_t>(((bits & ShiftBit) ? shift::LeftShift : 0) |
                                           ((bits & AltBit) ? shift::Alt : 0) |
                                           ((bits & CtrlBit) ? shift::Ctrl : 0));
  if (bits & AltBit) return {0, key.Alt, shifts};
  if (bits & CtrlBit) return {0, key.Ctrl, shifts};
  if (bits & ShiftBit) return {0, key.Shift, shifts};
  return {0, key.Plain, shifts};
}

// The key of a CSI or SS3 sequence ending in a letter.
const ModifiedKey* LetterKey(uint8_t final) {
  static constexpr ModifiedKey F1 = FunctionKey(1), F2 = FunctionKey(2), F3 = FunctionKey(3),
                               F4 = FunctionKey(4);
  switch (final) {
    case 'A': return &KeyUp;
    case 'B': return &KeyDown;
    case 'C': return &KeyRight;
    case 'D': return &KeyLeft;
    case 'H': return &KeyHome;
    case 'F': return &KeyEnd;
    case 'P': return &F1;
    case 'Q': return &F2;
    case 'R': return &F3;
    case 'S': return &F4;
    default: return nullptr;
  }
}

// The key of ESC [ n ~ (xterm, tmux, the linux console, rxvt's shifted keys).
std::optional<BiosKey> TildeKey(int n, int modifier) {
  struct Entry {
    int Number;
    ModifiedKey Key;
  };
  static constexpr Entry Table[] = {
      {1, KeyHome},           {2, KeyInsert},         {3, KeyDelete},         {4, KeyEnd},
      {5, KeyPageUp},         {6, KeyPageDown},       {7, KeyHome},           {8, KeyEnd},
      {11, FunctionKey(1)},   {12, FunctionKey(2)},   {13, FunctionKey(3)},   {14, FunctionKey(4)},
      {15, FunctionKey(5)},   {17, FunctionKey(6)},   {18, FunctionKey(7)},   {19, FunctionKey(8)},
      {20, FunctionKey(9)},   {21, FunctionKey(10)},  {23, FunctionKey(11)},  {24, FunctionKey(12)},
  };
  for (const Entry& e : Table) {
    if (e.Number == n) return WithModifier(e.Key, modifier);
  }
  // rxvt and the linux console send Shift-F3..Shift-F10 as 25-34.
  static constexpr int ShiftedF3To10[] = {25, 26, 28, 29, 31, 32, 33, 34};
  for (int i = 0; i < 8; ++i) {
    if (ShiftedF3To10[i] == n) return BiosKey{0, FunctionKey(3 + i).Shift, shift::LeftShift};
  }
  return std::nullopt;
}

// The keypad in application mode: ESC O and a letter.
std::optional<BiosKey> KeypadKey(uint8_t final) {
  static constexpr std::string_view Digits = "pqrstuvwxy";  // keypad 0-9
  static constexpr uint8_t DigitScans[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                             0x4C, 0x4D, 0x47, 0x48, 0x49};
  if (const size_t i = Digits.find(static_cast<char>(final)); i != std::string_view::npos) {
    return BiosKey{static_cast<uint8_t>('0' + i), DigitScans[i]};
  }
  switch (final) {
    case 'M': return BiosKey{CarriageReturn, scan::Enter};
    case 'j': return BiosKey{'*', sc::KeypadStar};
    case 'k': return BiosKey{'+', sc::KeypadPlus};
    case 'm': return BiosKey{'-', sc::KeypadMinus};
    case 'n': return BiosKey{'.', scan::Delete};
    case 'o': return BiosKey{'/', AsciiScan['/']};
    default: return std::nullopt;
  }
}

// Byte classes of a control sequence.
bool IsParameter(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool IsIntermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool IsFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// The first two numeric parameters of "a;b;..."; missing ones are 1
// (xterm's default). No key needs a later one: those are read past.
struct Params {
  int First = 1;
  int Second = 1;
  bool Private = false;  // began with '<', '=', '>' or '?'
};

Params ParseParams(std::span<const uint8_t> text) {
  constexpr int Kept = 2;
  Params p;
  int* fields[Kept] = {&p.First, &p.Second};
  int field = 0;  // Kept once past the kept ones
  bool seen = false;
  for (uint8_t b : text) {
    if (b >= '<' && b <= '?') {
      p.Private = true;
    } else if (b == ';') {
      if (field < Kept) ++field;
      seen = false;
    } else if (b >= '0' && b <= '9' && field < Kept) {
      int& v = *fields[field];
      v = seen ? v * 10 + (b - '0') : b - '0';
      if (v > 9999) v = 9999;
      seen = true;
    }
  }
  return p;
}

// A mouse press by xterm's button code: buttons 0-2 (3 is a release in the
// old encoding), plus 64 for the wheel and 32 for motion; modifier bits 4-16
// do not matter here.
void DecodeMousePress(int code, std::vector<HostKey>& out) {
  constexpr int WheelBit = 64, MotionBit = 32, ButtonMask = 3;
  constexpr int LeftButton = 0, RightButton = 2, WheelUp = 0, WheelDown = 1;
  if (code & MotionBit) return;
  const int button = code & ButtonMask;
  if (code & WheelBit) {
    if (button == WheelUp) out.push_back(HostKey::Of(MouseEvent::Up));
    if (button == WheelDown) out.push_back(HostKey::Of(MouseEvent::Down));
  } else if (button == LeftButton) {
    out.push_back(HostKey::Of(MouseEvent::LeftButton));
  } else if (button == RightButton) {
    out.push_back(HostKey::Of(MouseEvent::RightButton));
  }
}

// SGR mouse: ESC [ < button ; column ; row M (press) or m (release).
void DecodeSgrMouse(const Params& p, uint8_t final, std::vector<HostKey>& out) {
  if (final == 'M') DecodeMousePress(p.First, out);
}

void EmitKey(std::optional<BiosKey> key, std::vector<HostKey>& out) {
  if (key) out.push_back(HostKey::Of(*key));
}

// Alt with character c; for a key without an Alt code, ESC and then c.
void EmitAlt(uint8_t c, std::vector<HostKey>& out) {
  if (const auto alt = AltKey(c)) {
    out.push_back(HostKey::Of(*alt));
  } else {
    out.push_back(HostKey::Of(PlainKey(Esc)));
    out.push_back(HostKey::Of(PlainKey(c)));
  }
}

// One decoding step on the front of p. Returns the bytes used, 0 when p is
// an incomplete prefix that has to wait (never when timedOut).
size_t DecodeCsi(std::span<const uint8_t> p, bool timedOut, std::vector<HostKey>& out) {
  // p[0] = ESC, p[1] = '['
  if (p.size() < 3) {
    if (!timedOut) return 0;
    EmitAlt(Csi, out);
    return 2;
  }
  if (p[2] == Csi) {  // the linux console's ESC [ [ A .. E: F1 .. F5
    if (p.size() < 4) {
      if (!timedOut) return 0;
      return 3;
    }
    if (p[3] >= 'A' && p[3] <= 'E') {
      out.push_back(HostKey::Of(BiosKey{0, FunctionKey(p[3] - 'A' + 1).Plain}));
    }
    return 4;
  }
  if (p[2] == X10Mouse) {  // a terminal without SGR reports: three raw bytes follow
    constexpr size_t Length = 6;
    constexpr int Offset = 32;
    if (p.size() < Length) return timedOut ? p.size() : 0;
    DecodeMousePress(p[3] - Offset, out);
    return Length;
  }
  size_t i = 2;
  while (i < p.size() && IsParameter(p[i])) ++i;
  while (i < p.size() && IsIntermediate(p[i])) ++i;
  if (i == p.size()) return timedOut ? p.size() : 0;
  if (!IsFinal(p[i])) return i;  // broken: drop what came before the odd byte
  const uint8_t final = p[i];
  const Params params = ParseParams(p.subspan(2, i - 2));
  if (params.Private) {
    if (p[2] == SgrMouse) DecodeSgrMouse(params, final, out);
  } else if (final == '~') {
    EmitKey(TildeKey(params.First, params.Second), out);
  } else if (final == 'Z') {
    out.push_back(HostKey::Of(BiosKey{0, scan::Tab, shift::LeftShift}));  // Shift-Tab
  } else if (const ModifiedKey* key = LetterKey(final)) {
    out.push_back(HostKey::Of(WithModifier(*key, params.Second)));
  }
  return i + 1;
}

size_t DecodeSs3(std::span<const uint8_t> p, bool timedOut, std::vector<HostKey>& out) {
  // p[0] = ESC, p[1] = 'O'
  size_t i = 2;
  while (i < p.size() && p[i] >= '0' && p[i] <= '9') ++i;  // an old xterm's modifier
  if (i == p.size()) {
    if (!timedOut) return 0;
    if (i == 2) {
      EmitAlt(Ss3, out);
      return 2;
    }
    return p.size();
  }
  const uint8_t final = p[i];
  if (!IsFinal(final)) return i;
  const int modifier = i > 2 ? ParseParams(p.subspan(2, i - 2)).First : 1;
  if (const ModifiedKey* key = LetterKey(final)) {
    out.push_back(HostKey::Of(WithModifier(*key, modifier)));
  } else {
    EmitKey(KeypadKey(final), out);
  }
  return i + 1;
}

size_t DecodeEscape(std::span<const uint8_t> p, bool timedOut, std::vector<HostKey>& out) {
  if (p.size() < 2) {
    if (!timedOut) return 0;
    out.push_back(HostKey::Of(PlainKey(Esc)));
    return 1;
  }
  switch (p[1]) {
    case Csi: return DecodeCsi(p, timedOut, out);
    case Ss3: return DecodeSs3(p, timedOut, out);
    case Esc:  // the first ESC is a key of its own; the second starts anew
      out.push_back(HostKey::Of(PlainKey(Esc)));
      return 1;
    default:
      if (p[1] >= 0x80) {
        out.push_back(HostKey::Of(PlainKey(Esc)));
        return 1;
      }
      EmitAlt(p[1], out);
      return 2;
  }
}

// Length of the UTF-8 character that lead byte b starts, 0 if none.
size_t Utf8Length(uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

size_t DecodeHigh(std::span<const uint8_t> p, bool utf8, bool timedOut,
                  std::vector<HostKey>& out) {
  constexpr uint8_t MetaBit = 0x80;
  const size_t length = utf8 ? Utf8Length(p[0]) : 0;
  size_t have = 1;
  while (have < length && have < p.size() && IsContinuation(p[have])) ++have;
  if (length != 0 && have == length) {
    char32_t u = p[0] & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) u = (u << 6) | (p[i] & 0x3F);
    if (const auto code = UnicodeToCp437(u)) out.push_back(HostKey::Of(BiosKey{*code, 0}));
    return length;
  }
  if (length != 0 && have == p.size() && !timedOut) return 0;  // the rest may follow
  EmitAlt(static_cast<uint8_t>(p[0] & ~MetaBit), out);
  return 1;
}

}  // namespace

void KeyDecoder::Feed(std::span<const uint8_t> bytes, uint64_t nowMs, std::vector<HostKey>& out) {
  for (uint8_t b : bytes) {
    Tick(nowMs, out);
    held_.push_back(b);
    lastByteMs_ = nowMs;
    DecodeHeld(held_.size() > MaxHeld, out);
  }
}

void KeyDecoder::Tick(uint64_t nowMs, std::vector<HostKey>& out) {
  if (!held_.empty() && nowMs - lastByteMs_ >= options_.EscDelayMs) DecodeHeld(true, out);
}

std::optional<uint64_t> KeyDecoder::DeadlineMs() const {
  if (held_.empty()) return std::nullopt;
  return lastByteMs_ + options_.EscDelayMs;
}

void KeyDecoder::DecodeHeld(bool timedOut, std::vector<HostKey>& out) {
  size_t start = 0;
  while (start < held_.size()) {
    const std::span<const uint8_t> p(held_.data() + start, held_.size() - start);
    size_t used = 0;
    if (p[0] == Esc) {
      used = DecodeEscape(p, timedOut, out);
    } else if (p[0] >= 0x80) {
      used = DecodeHigh(p, options_.Utf8, timedOut, out);
    } else {
      out.push_back(HostKey::Of(PlainKey(p[0])));
      used = 1;
    }
    if (used == 0) break;
    start += used;
  }
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(start));
}

}  // namespace pc
