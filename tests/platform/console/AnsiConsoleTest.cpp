// The ANSI console driver against the emulated screen: a table of byte
// streams, each with the cells, attributes, cursor and answers it must
// leave, broken and truncated sequences among them; the keypad's bytes;
// and the plain console's behaviour without the driver.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/AnsiConsole.h"
#include "platform/console/Console.h"
#include "platform/console/Keyboard.h"
#include "platform/console/Screen.h"
#include "platform/ui/UiDraw.h"
#include "platform/ui/UiKit.h"
#include "platform/ui/UiWindows.h"
#include "tests/support/MachineFixture.h"

namespace {

using pc::Attribute;
using pc::Visible;

// Attribute takes the foreground first, then the background. Colours are in PC order, so SGR 31
// (red) is 4 and SGR 34 (blue) is 1; bold adds 8, which makes bold blue 9.
constexpr uint8_t Plain = Attribute(7, 0);  // the console's text attribute

// A cell a case looks at: column first, then row, both counted from 1. CUP takes them the other
// way round, so the X after "5;10H" is expected at {10, 5}.
struct CellIs {
  int X, Y;
  uint8_t Char;
  // Left out, just the character is compared. Give it where the colours are the point of the case,
  // or where it matters that the driver itself wrote the cell.
  std::optional<uint8_t> Attr = std::nullopt;
};

// One row of the table: the bytes fed to the console and what they must leave behind. Cells lists
// just the places worth a look; a change elsewhere in rows 1-24 goes unnoticed unless a cell is
// given for it.
struct Case {
  const char* Name;
  // A std::string, so that a case can carry a NUL byte; such input has to be built with an
  // explicit length, as the padding case does with 4.
  std::string Input;
  std::vector<CellIs> Cells;
  std::pair<int, int> Cursor = {0, 0};  // {0, 0}: not checked
  // The empty default is compared as well, so a case without an answer fails if its sequence puts
  // anything into the buffer.
  std::string Answer = "";               // what went into the keyboard buffer
};

// The escape byte stands in a literal of its own because a hex escape takes in each hex digit that
// follows: written as one literal, "\x1bc" would be a single, too large, character instead of ESC
// and c.
std::string Esc(const std::string& rest) { return "\x1b" + rest; }
std::string Csi(const std::string& rest) { return "\x1b[" + rest; }

// The table shared by the two tests that loop over it. A case starts at column 1, row 1 with the
// driver freshly switched on, and its Input is one stream. Traced for "CUU CUD CUF CUB": from row
// 10, column 10, up 3 gives row 7, right 2 column 12, down 1 row 8, left 4 column 8, so the X is
// at {8, 8}.
const std::vector<Case>& Cases() {
  // Built at the first call and kept until the program ends, so the reference handed out stays
  // valid for a loop over it.
  static const std::vector<Case> cases = {
      // Text and the pen.
      {"plain text in the console's attribute", "ab", {{1, 1, 'a', Plain}, {2, 1, 'b', Plain}}, {3, 1}},
      {"SGR red", Csi("31m") + "R", {{1, 1, 'R', Attribute(4, 0)}}},
      {"bold blue is light blue", Csi("01;34m") + "B", {{1, 1, 'B', Attribute(9, 0)}}},
      {"yellow on green", Csi("33;1;42m") + "Y", {{1, 1, 'Y', Attribute(14, 2)}}},
      {"every ANSI colour in PC order", Csi("30m0") + Csi("31m1") + Csi("32m2") + Csi("33m3") +
       Csi("34m4") + Csi("35m5") + Csi("36m6") + Csi("37m7"),
       {{1, 1, '0', 0}, {2, 1, '1', 4}, {3, 1, '2', 2}, {4, 1, '3', 6},
        {5, 1, '4', 1}, {6, 1, '5', 5}, {7, 1, '6', 3}, {8, 1, '7', 7}}},
      {"SGR 0 and an empty SGR give the console's attribute",
       Csi("31;44m") + Csi("0m") + "N" + Csi("32m") + Csi("m") + "M", {{1, 1, 'N', Plain}, {2, 1, 'M', Plain}}},
      {"39 and 49 give the default colours", Csi("31;44m") + Csi("39;49m") + "D", {{1, 1, 'D', Plain}}},
      {"22 ends bold, 27 reverse, 25 blink",
       Csi("1;7;5m") + "a" + Csi("22;27;25m") + "b",
       {{1, 1, 'a', 0x80 | Attribute(8, 7)}, {2, 1, 'b', Plain}}},
      {"reverse swaps the colours", Csi("31;42;7m") + "R", {{1, 1, 'R', Attribute(2, 4)}}},
      {"blink is the attribute's bit 7", Csi("5m") + "X", {{1, 1, 'X', 0x87}}},
      {"conceal writes in the background colour", Csi("8;44m") + "X", {{1, 1, 'X', Attribute(1, 1)}}},
      {"bright foregrounds 90-97", Csi("92m") + "X", {{1, 1, 'X', Attribute(10, 0)}}},
      {"bright backgrounds show their normal colour", Csi("104m") + "X", {{1, 1, 'X', Attribute(7, 1)}}},
      {"256 colours: the first 16", Csi("38;5;1m") + "a" + Csi("38;5;12m") + "b",
       {{1, 1, 'a', Attribute(4, 0)}, {2, 1, 'b', Attribute(9, 0)}}},
      {"256 colours: cube and grey ramp to the nearest", Csi("38;5;196m") + "r" + Csi("38;5;231m") + "w" +
       Csi("38;5;232m") + "k" + Csi("0;48;5;21m") + "b",
       {{1, 1, 'r', Attribute(12, 0)}, {2, 1, 'w', Attribute(15, 0)}, {3, 1, 'k', Attribute(0, 0)},
        {4, 1, 'b', Attribute(7, 1)}}},
      {"RGB colour to the nearest", Csi("38;2;255;255;0m") + "y", {{1, 1, 'y', Attribute(14, 0)}}},
      {"sub-parameter form of the extended colours", Csi("38:5:2m") + "g", {{1, 1, 'g', Attribute(2, 0)}}},
      {"ls --color's bold blue directory then reset",
       Csi("0m") + Csi("01;34m") + "dir" + Csi("0m") + " f",
       {{1, 1, 'd', Attribute(9, 0)}, {3, 1, 'r', Attribute(9, 0)}, {4, 1, ' ', Plain}, {5, 1, 'f', Plain}}},
      // Cursor movement and positioning.
      {"CUP", Csi("5;10H") + "X", {{10, 5, 'X'}}, {11, 5}},
      {"CUP without parameters is home", Csi("9;9H") + Csi("H") + "X", {{1, 1, 'X'}}},
      {"HVP", Csi("3;4f") + "X", {{4, 3, 'X'}}},
      {"CUP beyond the window stops at row 24 column 80", Csi("99;99H") + "X", {{80, 24, 'X'}}, {80, 24}},
      {"CUU CUD CUF CUB", Csi("10;10H") + Csi("3A") + Csi("2C") + Csi("1B") + Csi("4D") + "X", {{8, 8, 'X'}}},
      {"a count of 0 moves by one", Csi("5;5H") + Csi("0A") + "X", {{5, 4, 'X'}}},
      {"CUU stops at row 1, CUB at column 1", Csi("2;2H") + Csi("9A") + Csi("9D") + "X", {{1, 1, 'X'}}},
      {"CUD stops at row 24", Csi("20;1H") + Csi("40B") + "X", {{1, 24, 'X'}}},
      {"CHA and VPA", Csi("7G") + Csi("3d") + "X", {{7, 3, 'X'}}},
      {"CNL and CPL go to column 1", Csi("5;5H") + Csi("2E") + "a" + Csi("5;5H") + Csi("F") + "b",
       {{1, 7, 'a'}, {1, 4, 'b'}}},
      {"DECSC and DECRC keep place and pen",
       Csi("5;5H") + Csi("31m") + Esc("7") + Csi("10;10H") + Csi("0m") + Esc("8") + "X",
       {{5, 5, 'X', Attribute(4, 0)}}},
      {"SCOSC and SCORC", Csi("3;3H") + Csi("s") + Csi("9;9H") + Csi("u") + "Y", {{3, 3, 'Y'}}},
      // Control bytes.
      {"CR LF BS", "abc\r\nd\be", {{1, 1, 'a'}, {1, 2, 'e'}}, {2, 2}},
      {"HT to the next stop every 8 columns", "\tX\tY", {{9, 1, 'X'}, {17, 1, 'Y'}}},
      {"TBC 3 clears every stop: HT goes to the last column", Csi("3g") + "\tX", {{80, 1, 'X'}}},
      {"HTS sets a stop", Csi("1;5H") + Esc("H") + "\r\tX", {{5, 1, 'X'}}},
      {"TBC 0 clears the stop at the cursor", Csi("1;9H") + Csi("g") + "\r\tX", {{17, 1, 'X'}}},
      {"CHT and CBT", Csi("2I") + "a" + Csi("Z") + "b", {{17, 1, 'b'}}, {18, 1}},
      {"BEL shows nothing", "a\ab", {{1, 1, 'a'}, {2, 1, 'b'}}},
      {"NUL and DEL are padding", std::string("a\0b\x7f", 4) + "c", {{1, 1, 'a'}, {2, 1, 'b'}, {3, 1, 'c'}}},
      {"other control bytes show their PC glyphs", "\x01\x03\x1f", {{1, 1, 0x01}, {2, 1, 0x03}, {3, 1, 0x1F}}},
      {"code page 437 bytes show as they are", "\xc9\xcd\xbb\x9a", {{1, 1, 0xC9}, {2, 1, 0xCD}, {3, 1, 0xBB}, {4, 1, 0x9A}}},
      // Wrapping.
      {"a character in column 80 leaves the cursor there", Csi("1;80H") + "A", {{80, 1, 'A'}}, {80, 1}},
      {"the next character wraps", Csi("1;80H") + "AB", {{80, 1, 'A'}, {1, 2, 'B'}}, {2, 2}},
      {"CR after column 80 does not wrap", Csi("1;80H") + "A\rB", {{1, 1, 'B'}, {1, 2, ' '}}},
      {"wrap on row 24 scrolls rows 1-24", Csi("1;1H") + "top" + Csi("24;80H") + "AB",
       {{80, 23, 'A'}, {1, 24, 'B'}, {1, 1, ' '}}, {2, 24}},
      {"without auto-wrap the last column is overwritten", Csi("?7l") + Csi("1;79H") + "ABC",
       {{79, 1, 'A'}, {80, 1, 'C'}, {1, 2, ' '}}},
      // Erasing.
      {"EL 0 from the cursor", "abcdef" + Csi("1;3H") + Csi("K"), {{2, 1, 'b'}, {3, 1, ' '}, {6, 1, ' '}}},
      {"EL 1 to the cursor", "abcdef" + Csi("1;3H") + Csi("1K"), {{3, 1, ' '}, {4, 1, 'd'}}},
      {"EL 2 the row", "abcdef" + Csi("1;3H") + Csi("2K"), {{1, 1, ' '}, {6, 1, ' '}}, {3, 1}},
      {"erased cells take the pen's background", "abc" + Csi("44m") + Csi("1;2H") + Csi("K"),
       {{1, 1, 'a', Plain}, {2, 1, ' ', Attribute(7, 1)}, {80, 1, ' ', Attribute(7, 1)}}},
      {"ED 0 below", "a\r\nb\r\nc" + Csi("2;1H") + Csi("J"), {{1, 1, 'a'}, {1, 2, ' '}, {1, 3, ' '}}},
      {"ED 1 above", "a\r\nb\r\nc" + Csi("2;1H") + Csi("1J"), {{1, 1, ' '}, {1, 2, ' '}, {1, 3, 'c'}}},
      {"ED 2 the window, cursor home", "a\r\nb" + Csi("24;5H") + "z" + Csi("2J"),
       {{1, 1, ' '}, {1, 2, ' '}, {5, 24, ' '}}, {1, 1}},
      {"ECH", "abcdef" + Csi("1;2H") + Csi("3X"), {{1, 1, 'a'}, {2, 1, ' '}, {4, 1, ' '}, {5, 1, 'e'}}},
      // Inserting and deleting.
      {"ICH", "abcdef" + Csi("1;2H") + Csi("2@"), {{1, 1, 'a'}, {2, 1, ' '}, {3, 1, ' '}, {4, 1, 'b'}, {8, 1, 'f'}}},
      {"DCH", "abcdef" + Csi("1;2H") + Csi("2P"), {{1, 1, 'a'}, {2, 1, 'd'}, {4, 1, 'f'}, {5, 1, ' '}}},
      {"insert mode", "abc" + Csi("4h") + Csi("1;1H") + "X" + Csi("4l") + "Y",
       {{1, 1, 'X'}, {2, 1, 'Y'}, {3, 1, 'b'}, {4, 1, 'c'}}},
      {"IL", "1\r\n2\r\n3" + Csi("2;1H") + Csi("L"), {{1, 1, '1'}, {1, 2, ' '}, {1, 3, '2'}, {1, 4, '3'}}},
      {"DL", "1\r\n2\r\n3" + Csi("1;1H") + Csi("M"), {{1, 1, '2'}, {1, 2, '3'}, {1, 3, ' '}}},
      {"IL pushes row 24 out, never into row 25", Csi("24;1H") + "last" + Csi("1;1H") + Csi("L"),
       {{1, 24, ' '}}},
      // Scroll regions.
      {"DECSTBM homes the cursor", Csi("5;5H") + Csi("5;10r"), {}, {1, 1}},
      {"LF at the region's bottom scrolls the region only",
       Csi("4;1H") + "above" + Csi("11;1H") + "below" + Csi("5;1H") + "first" + Csi("5;10r") +
       Csi("10;1H") + "A\nB",
       {{1, 4, 'a'}, {1, 11, 'b'}, {1, 9, 'A'}, {2, 10, 'B'}, {1, 5, ' '}}},
      {"RI at the region's top scrolls it down",
       Csi("5;1H") + "five" + Csi("10;1H") + "ten" + Csi("5;10r") + Csi("5;1H") + Esc("M"),
       {{1, 5, ' '}, {1, 6, 'f'}, {1, 10, ' '}, {1, 11, ' '}}},
      {"IND and NEL", Csi("3;3H") + Esc("D") + "a" + Esc("E") + "b", {{3, 4, 'a'}, {1, 5, 'b'}}},
      {"SU and SD", "1\r\n2" + Csi("S") + Csi("2;1H") + "x" + Csi("2T"), {{1, 1, ' '}, {1, 2, ' '}, {1, 3, '2'}}},
      {"origin mode counts from the region's top", Csi("5;10r") + Csi("?6h") + Csi("1;1H") + "X",
       {{1, 5, 'X'}}},
      {"origin mode keeps the cursor in the region", Csi("5;10r") + Csi("?6h") + Csi("20;1H") + "X",
       {{1, 10, 'X'}}},
      {"CUU from the region's top row stays on it", Csi("5;10r") + Csi("5;3H") + Csi("3A") + "X",
       {{3, 5, 'X'}, {3, 2, ' '}}},
      {"CUU from above the region goes up to row 1", Csi("5;10r") + Csi("3;3H") + Csi("9A") + "X",
       {{3, 1, 'X'}}},
      {"CUD from the region's bottom row stays on it", Csi("5;10r") + Csi("10;3H") + Csi("3B") + "X",
       {{3, 10, 'X'}}},
      {"LF below the region moves down and scrolls nothing",
       Csi("5;1H") + "five" + Csi("5;10r") + Csi("15;1H") + "a\nb",
       {{1, 5, 'f'}, {1, 15, 'a'}, {2, 16, 'b'}}, {3, 16}},
      {"LF on row 24 below the region stays there and scrolls nothing",
       Csi("5;1H") + "five" + Csi("23;1H") + "x" + Csi("5;10r") + Csi("24;1H") + "a\nb",
       {{1, 5, 'f'}, {1, 23, 'x'}, {1, 24, 'a'}, {2, 24, 'b'}}, {3, 24}},
      {"a region beyond the window is refused", Csi("3;3H") + Csi("5;30r") + "X", {{3, 3, 'X'}}},
      // Character sets.
      {"line drawing set in G0", Esc("(0") + "lqkxmj" + Esc("(B") + "q",
       {{1, 1, 0xDA}, {2, 1, 0xC4}, {3, 1, 0xBF}, {4, 1, 0xB3}, {5, 1, 0xC0}, {6, 1, 0xD9}, {7, 1, 'q'}}},
      {"G1 by SO and SI", Esc(")0") + "\x0eq\x0fq", {{1, 1, 0xC4}, {2, 1, 'q'}}},
      // Answers and resets.
      {"DSR 6 reports the cursor", Csi("5;7H") + Csi("6n"), {}, {7, 5}, Csi("5;7R")},
      {"DSR 6 in origin mode counts from the region", Csi("3;20r") + Csi("?6h") + Csi("2;4H") + Csi("6n"),
       {}, {4, 4}, Csi("2;4R")},
      {"DSR 5 reports good health", Csi("5n"), {}, {1, 1}, Csi("0n")},
      {"DA answers as a VT102", Csi("c"), {}, {1, 1}, Csi("?6c")},
      {"DECCOLM (the vt100 reset string) clears the window and homes the cursor",
       "abc\r\nde" + Csi("12;5H") + Esc("<") + Esc(">") + Csi("?3;4;5l") + Csi("?7;8h") + Csi("r") + "X",
       {{1, 1, 'X'}, {2, 1, ' '}, {1, 2, ' '}, {2, 2, ' '}}, {2, 1}},
      {"DECCOLM resets the scroll region", Csi("5;10r") + Csi("?3h") + Csi("24;1H") + "a\nb",
       {{1, 23, 'a'}, {2, 24, 'b'}}},
      {"DECALN fills the window with E", Esc("#8"), {{1, 1, 'E'}, {80, 24, 'E'}}, {1, 1}},
      {"RIS clears and resets the pen", Csi("31m") + "abc" + Esc("c") + "X", {{1, 1, 'X', Plain}, {2, 1, ' '}}},
      // Broken and truncated sequences: the console goes on, the text after
      // them is shown.
      {"CR LF inside a CSI are acted on and the sequence goes on", Csi("31") + "\r\n" + "mok",
       {{1, 2, 'o', Attribute(4, 0)}, {2, 2, 'k', Attribute(4, 0)}}, {3, 2}},
      {"BS inside a CSI, then its final byte", "ab" + Csi("2\bC") + "X", {{1, 1, 'a'}, {2, 1, 'b'}, {4, 1, 'X'}}},
      {"a control byte without an action is dropped inside a sequence", Csi("3\x01" "1m") + "R",
       {{1, 1, 'R', Attribute(4, 0)}}},
      {"CSI cut by a code page 437 byte", Csi("1") + "\xb0" + "x", {{1, 1, 0xB0, Plain}, {2, 1, 'x'}}},
      {"ESC ESC starts again", Esc("") + Csi("31m") + "X", {{1, 1, 'X', Attribute(4, 0)}}},
      {"CAN drops the sequence", Csi("31") + "\x18" + "X", {{1, 1, 'X', Plain}}},
      {"SUB drops the sequence", Csi("31") + "\x1a" + "X", {{1, 1, 'X', Plain}}},
      {"CR between ESC and its final byte", "ab" + Esc("") + "\r7" + Csi("3;3H") + Esc("8") + "X",
       {{1, 1, 'X'}, {2, 1, 'b'}}, {2, 1}},
      {"OSC ended by BEL", Esc("]0;a title") + "\a" + "ok", {{1, 1, 'o'}, {2, 1, 'k'}}},
      {"OSC ended by ST", Esc("]0;a title") + Esc("\\") + "ok", {{1, 1, 'o'}, {2, 1, 'k'}}},
      {"OSC cut by CR LF", Esc("]0;a title") + "\r\nok", {{1, 2, 'o'}, {2, 2, 'k'}}},
      {"DCS ended by ESC and a new sequence", Esc("Pdata") + Csi("32m") + "g", {{1, 1, 'g', Attribute(2, 0)}}},
      {"an endless OSC is dropped and the console goes on",
       Esc("]") + std::string(5000, 'x') + Csi("1;1H") + "Q", {{1, 1, 'Q'}}},
      {"an endless CSI is dropped and the console goes on",
       Csi("") + std::string(300, '1') + Csi("1;1H") + "Q", {{1, 1, 'Q'}}},
      {"parameters beyond sixteen are dropped", Csi(std::string(40, ';') + "31m") + "X", {{1, 1, 'X', Plain}}},
      {"huge parameters saturate", Csi("99999999999;99999999999H") + "X", {{80, 24, 'X'}}},
      {"parameters after an intermediate: dropped", Csi("1$2m") + "X", {{1, 1, 'X', Plain}}},
      {"unknown private sequence: dropped", Csi("?31m") + Csi(">1;2c") + "X", {{1, 1, 'X', Plain}}, {2, 1}, ""},
      {"a single shift takes one byte along (the echo of F1)", Esc("OP") + Esc("NQ") + "x", {{1, 1, 'x'}}, {2, 1}},
      {"unknown final byte: dropped", Csi("5y") + Esc("%G") + "X", {{1, 1, 'X'}}},
      {"extended colour cut short keeps the pen", Csi("33m") + Csi("38;5m") + "X", {{1, 1, 'X', Attribute(6, 0)}}},
      {"the second half of a split sequence still counts", Csi("3") + Csi("1;3") + "1mX", {{1, 1, 'X', Attribute(12, 0)}}},
  };
  return cases;
}

// Puts the emulated screen into the layout of the terminal before each test, with the driver on.
// Screen and console are reached through free functions and so are shared by the tests; what a
// test changes there has to be put back by SetUp or TearDown.
class AnsiConsoleTest : public testsupport::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    pc::ResetScreen();
    pc::ResetConsole();
    pc::SetAnsiConsole(true);
    ConsoleInit();
    TerminalLayout();
  }
  void TearDown() override {
    // The chosen Backspace byte outlives the test that sets it. 0 gives the choice back to the
    // console, so that a test which stops early on a failed assertion does not change what later
    // ones see.
    pc::SetBackspaceByte(0);
    pc::ResetConsole();
  }

  // The terminal's screen: window rows 1-24 cleared bright white on black,
  // the status row 25 in its own colours.
  static void TerminalLayout() {
    // Row 25 stays outside the window, which is why sequences that go to the bottom, scroll or
    // clear are expected to stop at row 24.
    Window(1, 1, 80, 24);
    // Bright white, 15, differs from the console's own 7, so a cell expected to have the Plain
    // attribute shows that the driver wrote it and that it was not just left as it was.
    ScrClearArea(1, 1, 80, 25, 15, 0);
    ScrClearRow(25, 9, 7);
    // Twelve characters in columns 65-76. With text on it, the row cannot be scrolled or erased
    // without the comparison with the fresh page noticing.
    ScrWriteText(65, 25, "F10 FOR MENU");
  }

  // Empties the keyboard buffer and returns what was in it, as text. The driver's answers arrive
  // there like typed keys. It asks before each read, so an empty buffer gives "" and does not
  // wait; a second call straight after gives "" too.
  static std::string KeyboardText() {
    std::string text;
    while (KeyPressed()) text += static_cast<char>(ReadKey());
    return text;
  }
};

// Runs each case on the same console, one after the other, and compares the listed cells, the
// cursor, the answers and the status row.
TEST_F(AnsiConsoleTest, SequencesLeaveTheExpectedCells) {
  // A copy, not a reference: the page is written over by each case and put back from here.
  const pc::ScreenPage fresh = Visible();
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.Name);
    // The page holds its cursor along with its cells, so this also takes the cursor back to where
    // the layout left it.
    Visible() = fresh;
    // The cases count on this to start the driver afresh. "TBC 3" leaves no tab stops, for
    // example, and "CHT and CBT" further down expects the stop at column 17 again.
    pc::SetAnsiConsole(true);
    ConsoleWrite(c.Input);
    for (const CellIs& cell : c.Cells) {
      const pc::Cell& shown = Visible().At(cell.X, cell.Y);
      EXPECT_EQ(shown.Char, cell.Char) << "column " << cell.X << " row " << cell.Y;
      if (cell.Attr) {
        // As int, because gtest would print a uint8_t as a character, which says little about an
        // attribute.
        EXPECT_EQ(int(shown.Attr), int(*cell.Attr)) << "column " << cell.X << " row " << cell.Y;
      }
    }
    // Columns and rows start at 1, so a 0 cannot be a real position and can stand for "not
    // checked".
    if (c.Cursor.first != 0) {
      EXPECT_EQ(std::make_pair(int(Visible().Cursor.X), int(Visible().Cursor.Y)), c.Cursor);
    }
    // Reading the answer also empties the buffer, so nothing is left over for the next case.
    EXPECT_EQ(KeyboardText(), c.Answer);
    // The status row is compared after each case, attributes included. This is an ASSERT, so the
    // first difference ends the whole test, while a wrong cell or cursor above lets the remaining
    // cases run.
    for (int x = 1; x <= pc::ScreenColumns; ++x) {
      ASSERT_EQ(Visible().At(x, 25), fresh.At(x, 25)) << "row 25 changed at column " << x;
    }
  }
}

// Whatever a case left open or set, a line break ends it, and a position
// and the text after it land where they should: nothing wedges the driver.
TEST_F(AnsiConsoleTest, AfterEveryCaseALineBreakAPositionAndTextStillWork) {
  const pc::ScreenPage fresh = Visible();
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.Name);
    Visible() = fresh;
    pc::SetAnsiConsole(true);
    ConsoleWrite(c.Input);
    // The answers are thrown away here; left in the buffer, they would pile up from case to case.
    KeyboardText();
    // Origin mode has to go before the position is sent: with a region of rows 5-10 still set, row
    // 3 would be counted from row 5 and land on row 7. Character sets are not switched back here,
    // so a case that uses line drawing must end in the normal set, or the k would show as 0xBF.
    ConsoleWrite("\r" + Csi("?6l") + Csi("3;4H") + "ok");
    EXPECT_EQ(Visible().At(4, 3).Char, 'o');
    EXPECT_EQ(Visible().At(5, 3).Char, 'k');
    // Two characters from column 4 on leave the cursor in column 6.
    EXPECT_EQ(std::make_pair(int(Visible().Cursor.X), int(Visible().Cursor.Y)), std::make_pair(6, 3));
  }
}

std::string ReadFixture(const char* name) {
  const std::string path = std::string(ZUVUVE_SOURCE_DIR) + "/tests/platform/console/data/" + name;
  // Binary, so that the CR and LF bytes of the recording arrive unchanged on any host.
  std::ifstream in(path, std::ios::binary);
  // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and cannot be used
  // in a function that returns one. A missing file is reported here, and the caller goes on with
  // an empty string.
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// vttest's screen of BS, CR and VT inside CUF and CUU sequences, as vttest
// 2.7 sent it: the reference line and the three lines made with the
// control bytes inside the sequences must be alike.
TEST_F(AnsiConsoleTest, VttestControlsInsideSequencesGiveFourIdenticalLines) {
  // Leaves the cursor in column 9 with text before it, so the title can be at the start of row 1
  // only if the recorded stream places it there itself.
  ConsoleWrite(Csi("1;1H") + "old text");
  ConsoleWrite(ReadFixture("vttest-controls-inside-sequences.bin"));
  EXPECT_EQ(std::string(pc::RowText(Visible(), 1)).substr(0, 20), "Test of cursor-contr");
  const std::string reference = "A B C D E F G H I";
  // The reference is 17 characters long and 20 are compared: the three blanks behind it catch a
  // letter that was put too far to the right.
  for (int row = 4; row <= 7; ++row) {
    EXPECT_EQ(std::string(pc::RowText(Visible(), row)).substr(0, 20), reference + "   ") << "row " << row;
  }
  // The prompt below the four lines shows that the driver was still in step when the stream ended.
  EXPECT_EQ(std::string(pc::RowText(Visible(), 9)).substr(0, 13), "Push <RETURN>");
}

// A far side that asks for reports and never reads them: the answers stay
// within the BIOS buffer's 15 keys, each one whole, and a key typed among
// them comes out after at most a buffer's worth.
TEST_F(AnsiConsoleTest, AnswersNobodyReadsFillNoMoreThanTheBiosKeyBuffer) {
  // Two-digit coordinates make the position report 8 bytes long: ESC, [, 12, ;, 34 and R. The
  // counts below depend on that length.
  ConsoleWrite(Csi("12;34H"));
  for (int i = 0; i < 4096; ++i) ConsoleWrite(Csi("6n") + Csi("5n") + Csi("c"));
  EXPECT_LE(pc::KeysWaiting(), pc::BiosKeyBufferKeys);
  // The first report takes 8 of the 15 keys and the health report 4, which makes 12. The 5 bytes
  // of the DA answer no longer fit, nor does a whole answer from the later rounds, so these two
  // are what remains.
  EXPECT_EQ(KeyboardText(), Csi("12;34R") + Csi("0n")) << "whole answers only";
  // One report of 8 keys goes in; a second would make 16. The typed x is the ninth key, and behind
  // it 9 + 8 = 17 is too much again.
  for (int i = 0; i < 100; ++i) ConsoleWrite(Csi("6n"));
  pc::PushText("x");
  for (int i = 0; i < 100; ++i) ConsoleWrite(Csi("6n"));
  std::string read;
  // The size limit ends the loop after 16 characters if the x was lost, so a fault shows as a
  // failed comparison below and not as an endless loop.
  while (read.find('x') == std::string::npos && read.size() <= pc::BiosKeyBufferKeys) {
    read += static_cast<char>(ReadKey());
  }
  EXPECT_EQ(read, Csi("12;34R") + "x") << "the typed key waits behind one answer at most";
  EXPECT_EQ(KeyboardText(), "") << "no answer behind a waiting key that leaves no room";
  ConsoleWrite(Csi("6n"));
  EXPECT_EQ(KeyboardText(), Csi("12;34R")) << "answers go in again once there is room";
}

// Underline goes beside the cells: the screen holds what the PC's would,
// and the marks follow the cells through scrolls, inserts and deletes, go
// with an erase and count only while the cell is what the driver wrote.
TEST_F(AnsiConsoleTest, UnderlineIsAMarkBesideTheCellsNotAnAttribute) {
  // Fetches the marks anew at each call, because what is shown depends on the cells as they are at
  // that moment.
  const auto underlined = [](int x, int y) {
    pc::CellMarks marks;
    pc::AnsiShownMarks(marks);
    return (marks.At(x, y) & pc::MarkUnderline) != 0;
  };
  const auto row = [](int y) { return std::string(pc::RowText(Visible(), y)).substr(0, 12); };
  // The seven letters have to end up as two underlined runs: "man" in columns 2-4, ended by SGR
  // 24, and the red r in column 6, ended by SGR 0.
  ConsoleWrite(Csi("2;1H") + "a" + Csi("4m") + "man" + Csi("24m") + "b" + Csi("4;31m") + "r" + Csi("0m") + "c");
  EXPECT_EQ(row(2).substr(0, 7), "amanbrc");
  EXPECT_EQ(Visible().At(2, 2).Attr, Plain) << "the attribute is the PC's own";
  EXPECT_EQ(Visible().At(6, 2).Attr, Attribute(4, 0));
  const bool expected[] = {false, true, true, true, false, true, false};
  for (int x = 1; x <= 7; ++x) EXPECT_EQ(underlined(x, 2), expected[x - 1]) << "column " << x;

  // Two blanks go in at column 2, so the marks of columns 2-4 are now on 4-6 and the blanks have
  // none.
  ConsoleWrite(Csi("2;2H") + Csi("2@"));  // ICH: the marks move right with their cells
  EXPECT_TRUE(!underlined(2, 2) && !underlined(3, 2) && underlined(4, 2) && underlined(6, 2));
  ConsoleWrite(Csi("2;2H") + Csi("2P"));  // DCH: and back
  EXPECT_TRUE(underlined(2, 2) && underlined(4, 2) && !underlined(5, 2));
  // The line feed on row 24 scrolls the window, so the text of row 2, marks included, is on row 1
  // from here on.
  ConsoleWrite(Csi("24;1H") + "\n");   // a scroll takes them up a row
  EXPECT_EQ(row(1).substr(0, 7), "amanbrc");
  EXPECT_TRUE(underlined(2, 1) && !underlined(1, 1));
  EXPECT_FALSE(underlined(2, 2));
  // Erases from column 3 to the end of the row, so of "man" just the m in column 2 keeps its mark.
  ConsoleWrite(Csi("1;3H") + Csi("K"));  // an erase takes them away
  EXPECT_TRUE(underlined(2, 1) && !underlined(3, 1));

  ScrSave(1);
  // Written past the driver, straight to the screen. Column 2 now holds an e, no longer the m that
  // the mark belongs to.
  ScrWrite(1, 1, 15, 1, "menu");
  EXPECT_FALSE(underlined(2, 1)) << "a menu over the text hides the mark";
  ScrRestore(1);
  EXPECT_TRUE(underlined(2, 1)) << "the screen given back shows it again";
  // Letter and attribute are the same as before and the line is simply gone. Comparing cells could
  // not tell the two apart, so the driver has to take the mark away when it writes.
  ConsoleWrite(Csi("1;2H") + "m");
  EXPECT_FALSE(underlined(2, 1)) << "the same cell written without underline";

  ConsoleWrite(Csi("4m") + "u");
  EXPECT_TRUE(underlined(3, 1));
  pc::SetAnsiConsole(false);
  EXPECT_FALSE(underlined(3, 1)) << "no marks without the driver";
}

TEST_F(AnsiConsoleTest, WithoutTheDriverEscapesAreGlyphs) {
  pc::SetAnsiConsole(false);
  // Without the driver, ESC, [, 3, 1, m and R take columns 1-6, one glyph each, and the tab is a
  // glyph in column 7 and moves nothing.
  ConsoleWrite(Csi("31mR") + "\t");
  EXPECT_EQ(std::string(pc::RowText(Visible(), 1)).substr(0, 6), "\x1b[31mR");
  EXPECT_EQ(Visible().At(7, 1).Char, '\t');
  EXPECT_EQ(Visible().At(6, 1).Attr, Plain);
}

TEST_F(AnsiConsoleTest, ASavedAndRestoredScreenIsAsTheSequencesLeftItAndTheDriverGoesOn) {
  // Six letters from column 10 on: the cursor is left in column 16 with a pen of bright yellow on
  // blue, 14 on 1.
  ConsoleWrite(Csi("10;10H") + Csi("1;33;44m") + "before");
  const pc::ScreenPage before = Visible();
  ScrSave(1);
  ScrClearArea(5, 5, 40, 15, 15, 1);
  ScrWrite(6, 6, 14, 1, "a menu");
  // Moves the cursor away, so that the text written later lands in column 16 only if the restore
  // brings the cursor back too.
  CurGoto(1, 1);
  ScrRestore(1);
  for (int y = 1; y <= pc::ScreenRows; ++y) {
    for (int x = 1; x <= pc::ScreenColumns; ++x) ASSERT_EQ(Visible().At(x, y), before.At(x, y)) << x << "," << y;
  }
  ConsoleWrite("after");
  EXPECT_EQ(Visible().At(16, 10).Char, 'a');
  EXPECT_EQ(Visible().At(16, 10).Attr, Attribute(14, 1)) << "the pen is the sequences' pen";
}

// What a key sends when the program reads it and sends its code's bytes,
// as the terminal does; nullopt: the program's reader skips the key.
std::optional<std::string> Sends(pc::BiosKey key) {
  constexpr uint8_t Marker = 'z';
  pc::PushKey(key);
  // A second key behind the one under test. If the reader skips the first, it finds this one and
  // returns, so the test does not wait for a key that will not come. For the same reason z itself
  // cannot be tested here.
  pc::PushKey({Marker, 0x2C});
  const uint8_t code = KbdGetKey();
  if (code == Marker) return std::nullopt;
  std::string s;
  // Asked while the key is still the last one read. Up and Shift-Up share the code 0xC8, so the
  // code alone does not tell which sequence to send.
  for (uint8_t b : pc::ConsoleKeyBytes(code)) s += static_cast<char>(b);
  // The marker must come next: the key gave one code and no more. Reading it also leaves the
  // buffer empty for the next call.
  EXPECT_EQ(KbdGetKey(), Marker);
  return s;
}

// One key and the text the far side must get for it in three states of the console.
struct KeyCase {
  const char* Name;
  pc::BiosKey Key;
  std::string Normal;
  std::string Application;             // once the far side asks for application cursor keys
  // nullopt means that the reader passes over the key, as it does with Ctrl-Up, which is not the
  // same as sending nothing for a code.
  std::optional<std::string> Without;  // without the driver
};

constexpr uint8_t Shift = pc::shift::LeftShift;
constexpr uint8_t Ctrl = pc::shift::Ctrl;
// A key without a character: the BIOS gives 0 for it and just the scan code tells which it is. The
// shift state travels with the key.
pc::BiosKey Ext(uint8_t scan, uint8_t shifts = 0) { return {0, scan, shifts}; }

TEST_F(AnsiConsoleTest, KeypadSendsVt220AndXtermSequencesAndEveryOtherKeyAsItsCode) {
  using namespace pc::scan;
  // The number after "1;" is 1 plus 1 for Shift plus 4 for Ctrl: Shift-Up has 2, Ctrl-Up 5 and
  // both together 6. Keys with a modifier keep that form in application mode, where the bare
  // arrows change from CSI to ESC O. Without the driver the code goes out as it is; scan code
  // 0x58, for instance, is sent as 0xD8.
  const KeyCase cases[] = {
      {"Up", Ext(Up), Csi("A"), Esc("OA"), "\xc8"},
      {"Down", Ext(Down), Csi("B"), Esc("OB"), "\xd0"},
      {"Right", Ext(Right), Csi("C"), Esc("OC"), "\xcd"},
      {"Left", Ext(Left), Csi("D"), Esc("OD"), "\xcb"},
      {"Shift-Up", Ext(Up, Shift), Csi("1;2A"), Csi("1;2A"), "\xc8"},
      {"Shift-Left", Ext(Left, Shift), Csi("1;2D"), Csi("1;2D"), "\xcb"},
      {"Ctrl-Up", Ext(CtrlUp, Ctrl), Csi("1;5A"), Csi("1;5A"), std::nullopt},
      {"Ctrl-Down", Ext(CtrlDown, Ctrl), Csi("1;5B"), Csi("1;5B"), std::nullopt},
      {"Ctrl-Right", Ext(CtrlRight, Ctrl), Csi("1;5C"), Csi("1;5C"), "\xf4"},
      {"Ctrl-Left", Ext(CtrlLeft, Ctrl), Csi("1;5D"), Csi("1;5D"), "\xf3"},
      {"Ctrl-Shift-Up", Ext(CtrlUp, Ctrl | Shift), Csi("1;6A"), Csi("1;6A"), std::nullopt},
      {"Home", Ext(Home), Csi("1~"), Csi("1~"), "\xc7"},
      {"Ins", Ext(Insert), Csi("2~"), Csi("2~"), "\xd2"},
      {"Del", Ext(Delete), Csi("3~"), Csi("3~"), "\xd3"},
      {"End", Ext(End), Csi("4~"), Csi("4~"), "\xcf"},
      {"PgUp", Ext(PageUp), Csi("5~"), Csi("5~"), "\xc9"},
      {"PgDn", Ext(PageDown), Csi("6~"), Csi("6~"), "\xd1"},
      {"F1", Ext(F1), Esc("OP"), Esc("OP"), "\xbb"},
      {"F2", Ext(F1 + 1), Esc("OQ"), Esc("OQ"), "\xbc"},
      {"F3", Ext(F1 + 2), Esc("OR"), Esc("OR"), "\xbd"},
      {"F4", Ext(F1 + 3), Esc("OS"), Esc("OS"), "\xbe"},
      {"F5", Ext(F1 + 4), Csi("15~"), Csi("15~"), "\xbf"},
      {"F6", Ext(F1 + 5), Csi("17~"), Csi("17~"), "\xc0"},
      {"F7", Ext(F1 + 6), Csi("18~"), Csi("18~"), "\xc1"},
      {"F8", Ext(F1 + 7), Csi("19~"), Csi("19~"), "\xc2"},
      {"F9", Ext(F1 + 8), Csi("20~"), Csi("20~"), "\xc3"},
      {"F10 stays its code", Ext(F10), "\xc4", "\xc4", "\xc4"},
      {"F11", Ext(F11), Csi("23~"), Csi("23~"), "\x8b"},
      {"F12", Ext(F12), Csi("24~"), Csi("24~"), "\x8c"},
      {"Shift-Tab", Ext(Tab, Shift), Csi("Z"), Csi("Z"), "\x8f"},
      {"Tab", {9, Tab}, "\t", "\t", "\t"},
      {"Backspace sends DEL", {8, Backspace}, "\x7f", "\x7f", "\x08"},
      {"Ctrl-H stays BS", {8, 0x23, Ctrl}, "\x08", "\x08", "\x08"},
      {"Shift-F5 stays its code", Ext(0x58, Shift), "\xd8", "\xd8", "\xd8"},
      {"Alt-D stays its code", Ext(AltD), "\xa0", "\xa0", "\xa0"},
      {"a letter", {'a', 0x1E}, "a", "a", "a"},
      {"ESC", {27, Escape}, "\x1b", "\x1b", "\x1b"},
      {"a typed glyph of Up's code is the glyph", {0xC8, 0}, "\xc8", "\xc8", "\xc8"},
  };
  for (const KeyCase& k : cases) {
    SCOPED_TRACE(k.Name);
    pc::SetAnsiConsole(true);
    EXPECT_EQ(Sends(k.Key), k.Normal);
    ConsoleWrite(Csi("?1h"));
    EXPECT_EQ(Sends(k.Key), k.Application);
    ConsoleWrite(Csi("?1l"));
    // Normal is checked a second time to see that the far side can switch application mode off
    // again.
    EXPECT_EQ(Sends(k.Key), k.Normal);
    pc::SetAnsiConsole(false);
    EXPECT_EQ(Sends(k.Key), k.Without) << "without the driver";
  }
}

// A code asked for without a key read for it stands for its key without
// modifiers.
TEST_F(AnsiConsoleTest, ACodeOnItsOwnIsItsKeyWithoutModifiers) {
  const auto bytes = [](uint8_t c) {
    std::string s;
    for (uint8_t b : pc::ConsoleKeyBytes(c)) s += static_cast<char>(b);
    return s;
  };
  EXPECT_EQ(bytes(pc::ExtendedKeyCode(pc::scan::Up)), Csi("A"));
  EXPECT_EQ(bytes(pc::ExtendedKeyCode(pc::scan::F1 + 4)), Csi("15~"));
  EXPECT_EQ(bytes(pc::ExtendedKeyCode(pc::scan::F12)), Csi("24~"));
  // Tab as an extended code is Shift-Tab, hence the back-tab sequence; the plain Tab key has the
  // character 9.
  EXPECT_EQ(bytes(pc::ExtendedKeyCode(pc::scan::Tab)), Csi("Z"));
  // The bare code 8 stands for the Backspace key and so gives DEL, though Ctrl-H, when really
  // read, has the same code and sends BS.
  EXPECT_EQ(bytes(8), "\x7f");
  EXPECT_EQ(bytes('q'), "q");
}

TEST_F(AnsiConsoleTest, TheBackspaceByteCanBeChosenWithAndWithoutTheDriver) {
  const pc::BiosKey backspace{8, pc::scan::Backspace};
  const struct {
    bool Driver;
    // 0 leaves the byte to the console: DEL with the driver, BS without it. The other two values
    // hold whether the driver is on or off.
    uint8_t Choice;
    std::string Sent;
  } cases[] = {
      {true, 0, "\x7f"},
      {true, pc::BackspaceBs, "\x08"},
      {true, pc::BackspaceDel, "\x7f"},
      {false, 0, "\x08"},
      {false, pc::BackspaceDel, "\x7f"},
      {false, pc::BackspaceBs, "\x08"},
  };
  for (const auto& c : cases) {
    // The choice is shown as int, since a uint8_t would be put into the message as a control
    // character.
    SCOPED_TRACE(testing::Message() << c.Driver << " " << int(c.Choice));
    pc::SetAnsiConsole(c.Driver);
    pc::SetBackspaceByte(c.Choice);
    EXPECT_EQ(Sends(backspace), c.Sent);
    // The choice must touch the Backspace key alone. Both keys carry the character 8 and differ in
    // scan code and shift state.
    EXPECT_EQ(Sends({8, 0x23, pc::shift::Ctrl}), "\x08") << "Ctrl-H is no Backspace";
  }
  pc::SetBackspaceByte(0);
}

}  // namespace
