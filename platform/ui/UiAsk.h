#pragma once
// The UI kit's one-line input: a framed box around an input field, the
// prompt on the box's bottom border, and the usual editing keys.
//
// For AskString(x, y, fieldLen, ...) the box spans columns x to
// x + fieldLen + 1 and rows y - 1 to y + 1; the field is its inside, row y
// from column x + 1, fieldLen cells. The prompt, less a leading '_', is
// written on the bottom border so that it ends in column x + fieldLen (a
// prompt longer than the field keeps its first fieldLen characters). Frame
// and prompt are white on black, the field black on light grey, and empty
// field cells show a small centred dot.
//
// The field starts with the answer's text (cut to the field) and the cursor
// after it. Printable characters are inserted at the cursor while the text
// is shorter than the field; Left, Right, Home and End move the cursor;
// Backspace deletes before it, Del under it. Enter stores the text in answer,
// ESC leaves answer as it was; AskLastKey then holds 13 or 27. The cursor is
// shown in the field while editing and its state is put back afterwards. The
// box stays on the screen: the caller saves and restores what lies beneath.
#include <cstdint>
#include <string>
#include <string_view>

void AskString(int x, int y, int fieldLen, std::string_view prompt, uint8_t boxStyle,
               std::string& answer);
uint8_t AskLastKey();

namespace pc {

// The widest field whose box still fits in 80 columns.
inline constexpr int AskFieldMost = 78;
inline constexpr uint8_t EmptyFieldChar = 250;  // code page 437 middle dot
inline constexpr uint8_t AskFrameFg = 15, AskFrameBg = 0;
inline constexpr uint8_t AskFieldFg = 0, AskFieldBg = 7;

}  // namespace pc
