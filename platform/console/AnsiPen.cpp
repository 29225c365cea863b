// The ANSI driver's pen: SGR parameters become PC attribute bytes, and the
// line-drawing character set becomes code page 437's box glyphs.
//
// ANSI numbers its eight colours red-green-blue as bits 0-2, the PC
// blue-green-red; bold is the PC's intensity bit, blink its bit 7. The PC's
// background has no intensity (bit 7 blinks), so a bright background is
// shown in its normal colour. 256-colour and RGB colours are shown in the
// PC colour of the nearest of the 16 ANSI colours. Underline has no bit in
// the attribute: it goes beside the cell as a mark (AnsiConsole.h).
#include <array>
#include <cstdlib>

#include "platform/console/AnsiDriver.h"
#include "platform/console/Console.h"

namespace pc::ansi {

namespace {

inline constexpr uint8_t IntensityBit = 0x08;
inline constexpr uint8_t BlinkBit = 0x80;
inline constexpr uint8_t BaseColourMask = 0x07;

inline constexpr std::array<uint8_t, 8> AnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};

struct Rgb {
  int R, G, B;
};
// The 16 colours as a standard xterm shows them, in ANSI order: a far side
// that sends 256-colour or RGB values has that terminal in mind.
inline constexpr std::array<Rgb, 16> XtermPalette = {{
    {0, 0, 0},       {205, 0, 0},   {0, 205, 0},   {205, 205, 0},
    {0, 0, 238},     {205, 0, 205}, {0, 205, 205}, {229, 229, 229},
    {127, 127, 127}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
    {92, 92, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
}};
// Levels of xterm's 6x6x6 colour cube, and its grey ramp.
inline constexpr std::array<int, 6> CubeLevels = {0, 95, 135, 175, 215, 255};
inline constexpr int CubeFirst = 16;
inline constexpr int GreyFirst = 232;
inline constexpr int GreyBase = 8;
inline constexpr int GreyStep = 10;

// SGR parameters.
namespace sgr {
inline constexpr int Reset = 0;
inline constexpr int Bold = 1;
inline constexpr int Faint = 2;
inline constexpr int Underline = 4;
inline constexpr int Blink = 5;
inline constexpr int RapidBlink = 6;
inline constexpr int Reverse = 7;
inline constexpr int Conceal = 8;
inline constexpr int DoubleUnderlineOrBoldOff = 21;
inline constexpr int NormalIntensity = 22;
inline constexpr int UnderlineOff = 24;
inline constexpr int BlinkOff = 25;
inline constexpr int ReverseOff = 27;
inline constexpr int Reveal = 28;
inline constexpr int Fg = 30;
inline constexpr int FgExtended = 38;
inline constexpr int FgDefault = 39;
inline constexpr int Bg = 40;
inline constexpr int BgExtended = 48;
inline constexpr int BgDefault = 49;
inline constexpr int BrightFg = 90;
inline constexpr int BrightBg = 100;
inline constexpr int ExtendedIndexed = 5;
inline constexpr int ExtendedRgb = 2;
}  // namespace sgr

uint8_t DefaultFg() { return ConsoleTextAttr() & 0x0F; }
uint8_t DefaultBg() { return (ConsoleTextAttr() >> 4) & BaseColourMask; }

bool InRange(int p, int first) { return p >= first && p < first + 8; }

// Parameters of one SGR code that take no arguments.
struct SimpleRendition {
  int Code;
  void (*Apply)(Pen&);
};
constexpr SimpleRendition SimpleRenditions[] = {
    {sgr::Reset, [](Pen& p) { p = Pen{DefaultFg(), DefaultBg()}; }},
    {sgr::Bold, [](Pen& p) { p.Bold = true; }},
    {sgr::Faint, [](Pen& p) { p.Bold = false; }},
    {sgr::Underline, [](Pen& p) { p.Underline = true; }},
    {sgr::Blink, [](Pen& p) { p.Blink = true; }},
    {sgr::RapidBlink, [](Pen& p) { p.Blink = true; }},
    {sgr::Reverse, [](Pen& p) { p.Reverse = true; }},
    {sgr::Conceal, [](Pen& p) { p.Conceal = true; }},
    {sgr::DoubleUnderlineOrBoldOff, [](Pen& p) { p.Bold = false; }},
    {sgr::NormalIntensity, [](Pen& p) { p.Bold = false; }},
    {sgr::UnderlineOff, [](Pen& p) { p.Underline = false; }},
    {sgr::BlinkOff, [](Pen& p) { p.Blink = false; }},
    {sgr::ReverseOff, [](Pen& p) { p.Reverse = false; }},
    {sgr::Reveal, [](Pen& p) { p.Conceal = false; }},
    {sgr::FgDefault, [](Pen& p) { p.Fg = DefaultFg(); }},
    {sgr::BgDefault, [](Pen& p) { p.Bg = DefaultBg(); }},
};

// 38/48 ;5;N or ;2;R;G;B from parameter i (the 38 or 48): the colour, and
// i moved to its last parameter. A form cut short gives nothing.
bool ExtendedColour(const Sequence& s, int& i, uint8_t& colour) {
  const int kind = i + 1 < s.Count ? s.Params[i + 1] : -1;
  if (kind == sgr::ExtendedIndexed && i + 2 < s.Count) {
    colour = IndexedColour(s.Params[i + 2]);
    i += 2;
    return true;
  }
  if (kind == sgr::ExtendedRgb && i + 4 < s.Count) {
    colour = NearestPcColour(s.Params[i + 2], s.Params[i + 3], s.Params[i + 4]);
    i += 4;
    return true;
  }
  i = s.Count;  // what follows a broken form cannot be told apart from it
  return false;
}

}  // namespace

uint8_t NearestPcColour(int r, int g, int b) {
  int best = 0;
  long bestDistance = -1;
  for (size_t i = 0; i < XtermPalette.size(); ++i) {
    const long dr = r - XtermPalette[i].R, dg = g - XtermPalette[i].G, db = b - XtermPalette[i].B;
    const long distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<int>(i);
    }
  }
  return IndexedColour(best);
}

uint8_t IndexedColour(int index) {
  if (index < 8) return AnsiToPc[index];
  if (index < CubeFirst) return AnsiToPc[index - 8] | IntensityBit;
  if (index < GreyFirst) {
    const int cube = index - CubeFirst;
    return NearestPcColour(CubeLevels[cube / 36], CubeLevels[cube / 6 % 6], CubeLevels[cube % 6]);
  }
  const int grey = GreyBase + GreyStep * (std::min(index, 255) - GreyFirst);
  return NearestPcColour(grey, grey, grey);
}

uint8_t PenAttribute(const Pen& pen) {
  const uint8_t intensity = pen.Bold ? IntensityBit : 0;
  uint8_t fg = pen.Fg | intensity;
  uint8_t bg = pen.Bg & BaseColourMask;
  if (pen.Reverse) {
    fg = bg | intensity;
    bg = pen.Fg & BaseColourMask;
  }
  if (pen.Conceal) fg = bg;
  return static_cast<uint8_t>((bg << 4) | fg | (pen.Blink ? BlinkBit : 0));
}

void SetPenAttribute() { Driver().Attr = PenAttribute(Driver().CurrentPen); }

void ResetPen() {
  Driver().CurrentPen = Pen{DefaultFg(), DefaultBg()};
  SetPenAttribute();
}

void SelectGraphicRendition(const Sequence& s) {
  Pen& pen = Driver().CurrentPen;
  if (s.Count == 0) pen = Pen{DefaultFg(), DefaultBg()};
  for (int i = 0; i < s.Count; ++i) {
    const int p = s.Params[i];
    uint8_t colour = 0;
    if (InRange(p, sgr::Fg)) {
      pen.Fg = AnsiToPc[p - sgr::Fg];
    } else if (InRange(p, sgr::Bg)) {
      pen.Bg = AnsiToPc[p - sgr::Bg];
    } else if (InRange(p, sgr::BrightFg)) {
      pen.Fg = AnsiToPc[p - sgr::BrightFg] | IntensityBit;
    } else if (InRange(p, sgr::BrightBg)) {
      pen.Bg = AnsiToPc[p - sgr::BrightBg];
    } else if (p == sgr::FgExtended || p == sgr::BgExtended) {
      if (!ExtendedColour(s, i, colour)) break;
      if (p == sgr::FgExtended) {
        pen.Fg = colour;
      } else {
        pen.Bg = colour & BaseColourMask;
      }
    } else {
      for (const SimpleRendition& r : SimpleRenditions) {
        if (r.Code == p) r.Apply(pen);
      }
    }
  }
  SetPenAttribute();
}

namespace {

// The VT100 line-drawing set, 0x5F-0x7E, as code page 437 glyphs; 0 keeps
// the character.
inline constexpr uint8_t LineDrawingFirst = 0x5F;
inline constexpr std::array<uint8_t, 32> LineDrawing = {
    ' ',  0x04, 0xB1, 0,    0,    0,    0,    0xF8,  // _ ` a b c d e f
    0xF1, 0,    0,    0xD9, 0xBF, 0xDA, 0xC0, 0xC5,  // g h i j k l m n
    0xC4, 0xC4, 0xC4, 0xC4, 0x5F, 0xC3, 0xB4, 0xC1,  // o p q r s t u v
    0xC2, 0xB3, 0xF3, 0xF2, 0xE3, 0,    0x9C, 0xFA,  // w x y z { | } ~
};
inline constexpr uint8_t PoundSign = 0x9C;

}  // namespace

uint8_t ShownGlyph(uint8_t ch) {
  const DriverState& d = Driver();
  const uint8_t set = d.Charsets[d.Shift];
  if (set == CharsetAscii || ch >= 0x80) return ch;
  if (set == CharsetUk) return ch == '#' ? PoundSign : ch;
  if (ch >= LineDrawingFirst && ch < LineDrawingFirst + LineDrawing.size()) {
    const uint8_t glyph = LineDrawing[ch - LineDrawingFirst];
    return glyph != 0 ? glyph : ch;
  }
  return ch;
}

}  // namespace pc::ansi
