// The console's line-end maps: what a far side's CR or LF alone shows with
// and without them (also through the ANSI driver), what Enter sends, and the
// words of --imap and --omap.
#include "platform/console/LineEnds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/AnsiConsole.h"
#include "platform/console/Console.h"
#include "platform/console/Screen.h"
#include "tests/support/MachineFixture.h"

namespace {

using pc::LineEndMaps;

class LineEndsTest : public testsupport::MachineTest {
 protected:
  // The reset runs after the base set-up, and the window is 24 rows high from the top left corner,
  // so text written first lands on row 1, where the tests look.
  void SetUp() override {
    MachineTest::SetUp();
    pc::ResetScreen();
    pc::ResetConsole();
    ConsoleInit();
    Window(1, 1, 80, 24);
  }
  // The maps and the ANSI switch are set through free functions and do not belong to the fixture,
  // so they are put back here lest a later test inherit them.
  void TearDown() override {
    pc::SetLineEndMaps({});
    pc::SetAnsiConsole(false);
  }
  static std::string Row(int y) { return pc::RowText(pc::Visible(), y); }
};

TEST_F(LineEndsTest, ReceivedLineEndsShowAsTheMapsSay) {
  struct Case {
    const char* Name;
    LineEndMaps Maps;
    bool Ansi;
    std::string Text;
    std::vector<std::string> Rows;  // rows 1 to 3, trailing blanks cut
  };
  const Case cases[] = {
      {"no maps: CR alone overwrites the row", {}, false, "line two\rline 3",
       {"line 3wo", "", ""}},
      {"crcrlf: CR alone starts a new row", {.ReceivedCrAsCrLf = true}, false, "line two\rline 3",
       {"line two", "line 3", ""}},
      {"crcrlf: CR LF gives an empty row between", {.ReceivedCrAsCrLf = true}, false, "a\r\nb",
       {"a", "", "b"}},
      {"no maps: LF alone keeps the column", {}, false, "ab\ncd", {"ab", "  cd", ""}},
      {"lfcrlf: LF alone starts a new row", {.ReceivedLfAsCrLf = true}, false, "ab\ncd",
       {"ab", "cd", ""}},
      {"lfcrlf: CR LF stays one line end", {.ReceivedLfAsCrLf = true}, false, "ab\r\ncd",
       {"ab", "cd", ""}},
      {"crcrlf through the ANSI driver", {.ReceivedCrAsCrLf = true}, true,
       "\x1b[1mone\rtwo", {"one", "two", ""}},
  };
  // SetUp runs once per test, not per case, so each pass resets screen, console and window itself;
  // otherwise text and cursor of the case before would shift the rows.
  for (const Case& c : cases) {
    pc::ResetScreen();
    pc::ResetConsole();
    ConsoleInit();
    Window(1, 1, 80, 24);
    pc::SetAnsiConsole(c.Ansi);
    pc::SetLineEndMaps(c.Maps);
    ConsoleWrite(c.Text);
    for (int y = 1; y <= 3; ++y) {
      std::string row = Row(y);
      // On an all-blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is
      // erased and equals "".
      row.erase(row.find_last_not_of(' ') + 1);
      EXPECT_EQ(row, c.Rows[static_cast<size_t>(y - 1)]) << c.Name << ", row " << y;
    }
  }
}

TEST_F(LineEndsTest, EnterSendsWhatTheMapSays) {
  struct Case {
    LineEndMaps Maps;
    uint8_t Code;
    std::vector<uint8_t> Bytes;
  };
  // Only a CR is rewritten: LF and 'a' pass unchanged under a sent map, and a received map leaves
  // Enter alone.
  const Case cases[] = {
      {{}, pc::Cr, {pc::Cr}},
      {{.SentCrAsCrLf = true}, pc::Cr, {pc::Cr, pc::Lf}},
      {{.SentCrAsLf = true}, pc::Cr, {pc::Lf}},
      {{.SentCrAsCrLf = true}, pc::Lf, {pc::Lf}},
      {{.SentCrAsCrLf = true}, 'a', {'a'}},
      {{.ReceivedCrAsCrLf = true}, pc::Cr, {pc::Cr}},
  };
  for (const Case& c : cases) {
    pc::SetLineEndMaps(c.Maps);
    const pc::KeyBytes bytes = pc::ConsoleKeyBytes(c.Code);
    // The cast prints the code as a number; a uint8_t would print as a character, here often a
    // control character.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), c.Bytes) << int(c.Code);
  }
}

TEST_F(LineEndsTest, MapWordsAreReadOrRefused) {
  struct Case {
    const char* Words;
    // Picks the direction: true reads the words as --imap, false as --omap, so "crcrlf" sets a
    // different field for each.
    bool Received;
    LineEndMaps Maps;
    std::string Error;
  };
  // The trailing comma yields an empty last word, which is refused, yet the map from the word
  // before it stays set.
  const Case cases[] = {
      {"crcrlf", true, {.ReceivedCrAsCrLf = true}, ""},
      {"crcrlf,lfcrlf", true, {.ReceivedCrAsCrLf = true, .ReceivedLfAsCrLf = true}, ""},
      {"crcrlf", false, {.SentCrAsCrLf = true}, ""},
      {"crlf", false, {.SentCrAsLf = true}, ""},
      {"crlf", true, {}, "--imap: unknown map \"crlf\" (crcrlf, lfcrlf)"},
      {"lfcrlf", false, {}, "--omap: unknown map \"lfcrlf\" (crcrlf, crlf)"},
      {"crcrlf,", true, {.ReceivedCrAsCrLf = true}, "--imap: unknown map \"\" (crcrlf, lfcrlf)"},
  };
  for (const Case& c : cases) {
    // Fresh for each case, since a refused list can leave maps partly filled.
    LineEndMaps maps;
    std::string error;
    EXPECT_EQ(pc::ParseLineEndMap(c.Words, c.Received, maps, error), c.Error.empty()) << c.Words;
    EXPECT_EQ(error, c.Error) << c.Words;
    EXPECT_EQ(maps, c.Maps) << c.Words;
  }
}

}  // namespace
