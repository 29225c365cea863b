#pragma once
// Code page 437, the PC's character set, as the host terminal shows it.
//
// Every one of the 256 codes has a glyph on the PC's screen, the control
// range 0x01-0x1F and 0x7F included (smileys, card suits, arrows, the house).
// The renderer shows them as the matching Unicode characters; code 0 shows
// blank. For a host terminal that cannot show Unicode there is a plain
// ASCII stand-in for each code (box lines become + - | =). The key decoder
// turns typed Unicode characters back into their code page 437 codes.
#include <cstdint>
#include <optional>

namespace pc {

// The Unicode character that shows code page 437 code c.
char32_t Cp437ToUnicode(uint8_t c);
// A printable ASCII character that stands in for code c.
char Cp437ToAscii(uint8_t c);
// The code page 437 code of Unicode character u, if it has one. Code 0 and
// the blank of code 0 have none: U+0020 is code 0x20.
std::optional<uint8_t> UnicodeToCp437(char32_t u);

}  // namespace pc
