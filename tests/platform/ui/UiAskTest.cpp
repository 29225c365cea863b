/*
 * Runs AskString on scripted keys and checks the answer, the last key, the drawn box and the
 * cursor. The whole script is queued before the call, because AskString takes its keys from that
 * queue until Enter or Esc. Two tests leave out the ending key on purpose: the fixture then throws
 * KeysRanOut, and the screen of that moment shows the field in mid-edit.
 */
#include "platform/ui/UiAsk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/Keyboard.h"
#include "tests/support/UiFixture.h"

namespace {

using pc::Attribute;
using pc::Cell;
using pc::Visible;
namespace scan = pc::scan;

class UiAsk : public testsupport::UiTest {};

// A scripted key: a character, or an extended key by its scan code.
struct Key {
  // 0 for an extended key, which is then told by scanCode alone.
  uint8_t ascii;
  uint8_t scanCode;
};
Key Ch(char c) { return {static_cast<uint8_t>(c), 0}; }
Key Ext(uint8_t scanCode) { return {0, scanCode}; }
const Key Enter = Ch('\r'), Esc = Ch(27), Backspace = Ch(8);
const Key Left = Ext(scan::Left), Right = Ext(scan::Right), Home = Ext(scan::Home), End = Ext(scan::End),
          Del = Ext(scan::Delete);

void Push(const std::vector<Key>& keys) {
  for (const Key& k : keys) pc::PushKey({k.ascii, k.scanCode});
}
std::vector<Key> Text(const std::string& s) {
  std::vector<Key> keys;
  for (char c : s) keys.push_back(Ch(c));
  return keys;
}
// Joins scripts. A bare brace list cannot be an operand of +, which is why the cases spell out
// std::vector{...}.
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(UiAsk, EditingKeys) {
  struct Case {
    const char* name;
    std::string answerBefore;
    std::vector<Key> keys;
    std::string answerAfter;
    // The key that ended the input: 13 for Enter, 27 for ESC.
    uint8_t lastKey;
  };
  // The cursor starts after the existing text. For "abcd", Left puts it on the 'd', so Backspace
  // takes the 'c' and leaves "abd"; Home and Right put it on the 'b', which Del removes to leave
  // "acd".
  const Case cases[] = {
      {"Enter keeps the typed text", "", Text("name.txt") + std::vector{Enter}, "name.txt", 13},
      {"Enter on an empty field", "", {Enter}, "", 13},
      {"ESC leaves the answer as it was", "old", Text("new") + std::vector{Esc}, "old", 27},
      {"the answer is the starting text", "abc", {Backspace, Enter}, "ab", 13},
      {"Backspace deletes before the cursor", "", Text("abcd") + std::vector{Left, Backspace, Enter}, "abd", 13},
      {"Backspace at the start does nothing", "", Text("ab") + std::vector{Home, Backspace, Enter}, "ab", 13},
      {"Del deletes under the cursor", "", Text("abcd") + std::vector{Home, Right, Del, Enter}, "acd", 13},
      {"Del at the end does nothing", "", Text("ab") + std::vector{Del, Enter}, "ab", 13},
      {"Left then typing inserts", "", Text("ac") + std::vector{Left, Ch('b'), Enter}, "abc", 13},
      {"Home then typing inserts at the front", "", Text("bc") + std::vector{Home, Ch('a'), Enter}, "abc", 13},
      {"End goes back after the text", "", Text("ab") + std::vector{Home, End, Ch('c'), Enter}, "abc", 13},
      {"Left at the start and Right at the end stay", "",
       Text("b") + std::vector{Left, Left, Ch('a'), End, Right, Ch('c'), Enter}, "abc", 13},
      {"other keys are ignored", "", Text("a") + std::vector{Ext(scan::F1), Ch('\t'), Ext(scan::Up), Enter},
       "a", 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Keys left over by a failed case must not run into the next one.
    pc::ResetKeyboard();
    Push(c.keys);
    std::string answer = c.answerBefore;
    AskString(3, 12, 70, "_File Name to Get, Esc to EXIT", 1, answer);
    EXPECT_EQ(answer, c.answerAfter);
    EXPECT_EQ(AskLastKey(), c.lastKey);
    // The whole script has to be used up, ignored keys included.
    EXPECT_EQ(pc::KeysWaiting(), 0u);
  }
}

TEST_F(UiAsk, TextStopsAtTheFieldLength) {
  // Five of the 75 are dropped. The 'y' after Home shows that a full field also refuses an
  // insertion at the front, rather than pushing the last character out.
  Push(Text(std::string(75, 'x')) + std::vector{Home, Ch('y'), Enter});
  std::string answer;
  AskString(3, 12, 70, "_Prompt", 1, answer);
  EXPECT_EQ(answer, std::string(70, 'x')) << "a full field takes no more characters";

  Push(Text("abcdefgh") + std::vector{Enter});
  answer.clear();
  AskString(10, 5, 5, "P", 1, answer);
  EXPECT_EQ(answer, "abcde");
}

TEST_F(UiAsk, BoxPromptAndFieldGeometry) {
  Push(Text("ab") + std::vector{Enter});
  std::string answer;
  AskString(3, 12, 70, "_File Name to Get, Esc to EXIT", 1, answer);
  // With x 3 and length 70 the sides stand in columns 3 and 74 and the field fills 4 to 73; the
  // frame's rows are those above and below row 12.
  const uint8_t frame = Attribute(15, 0), field = Attribute(0, 7);
  EXPECT_EQ(Visible().At(3, 11), (Cell{0xDA, frame}));
  EXPECT_EQ(Visible().At(74, 11), (Cell{0xBF, frame}));
  EXPECT_EQ(Visible().At(3, 13), (Cell{0xC0, frame}));
  EXPECT_EQ(Visible().At(74, 13), (Cell{0xD9, frame}));
  EXPECT_EQ(Visible().At(3, 12), (Cell{0xB3, frame}));
  EXPECT_EQ(Visible().At(74, 12), (Cell{0xB3, frame}));
  EXPECT_EQ(Visible().At(2, 12), Cell{});
  EXPECT_EQ(Visible().At(75, 12), Cell{});

  const std::string prompt = "File Name to Get, Esc to EXIT";
  const std::string row13 = pc::RowText(Visible(), 13);
  // The prompt has 29 characters, so it starts at offset 44, which is column 45; column 44 must
  // still show the frame's line.
  EXPECT_EQ(row13.substr(73 - prompt.size(), prompt.size()), prompt) << "the prompt ends in column 73";
  EXPECT_EQ(Visible().At(73, 13).Attr, frame);
  EXPECT_EQ(Visible().At(73 - int(prompt.size()), 13).Char, 0xC4) << "the leading '_' is not shown";

  EXPECT_EQ(Visible().At(4, 12), (Cell{'a', field}));
  EXPECT_EQ(Visible().At(5, 12), (Cell{'b', field}));
  // The unused part of the field is filled with character 250 in the field's colour, not with
  // blanks.
  for (int x = 6; x <= 73; ++x) ASSERT_EQ(Visible().At(x, 12), (Cell{250, field})) << x;
}

TEST_F(UiAsk, PromptWithoutUnderscoreIsShownWhole) {
  Push({Enter});
  std::string answer;
  // The field covers columns 11 to 30, so the right side is in column 31 and the four letters end
  // in column 30.
  AskString(10, 5, 20, "Name", 2, answer);
  EXPECT_EQ(std::string(pc::RowText(Visible(), 6)).substr(26, 4), "Name");  // columns 27-30
  EXPECT_EQ(Visible().At(10, 4).Char, 0xC9) << "the box style is the caller's";
  EXPECT_EQ(Visible().At(31, 4).Char, 0xBB);
}

TEST_F(UiAsk, CursorIsInTheFieldWhileEditingAndComesBackAfter) {
  Visible().Cursor = pc::CursorState{9, 20, 0x20, 7};  // hidden
  // The field starts in column 4, so after "abc" the cursor is in column 7 and two Lefts bring it
  // to 5.
  Push(Text("abc") + std::vector{Left, Left});
  ExpectKeysToRunOut();
  std::string answer;
  EXPECT_THROW(AskString(3, 12, 70, "_Prompt", 1, answer), testsupport::KeysRanOut);
  const pc::CursorState editing = ScreenWhenKeysRanOut().Cursor;
  EXPECT_EQ(editing, (pc::CursorState{5, 12, pc::NormalCursorTop, pc::NormalCursorBottom}))
      << "on the 'b', shown";

  // The first half was broken off by the exception, so the keyboard and the cursor are set up
  // afresh. This time Esc ends the input, and both the position and the hidden shape must come
  // back.
  pc::ResetKeyboard();
  Visible().Cursor = pc::CursorState{9, 20, 0x20, 7};
  Push(Text("x") + std::vector{Esc});
  AskString(3, 12, 70, "_Prompt", 1, answer);
  EXPECT_EQ(Visible().Cursor, (pc::CursorState{9, 20, 0x20, 7}));
}

TEST_F(UiAsk, FullFieldKeepsTheCursorOnItsLastCell) {
  // Five characters fill the field; one step further would put the cursor on the frame in column
  // 16.
  Push(Text("12345"));
  ExpectKeysToRunOut();
  std::string answer;
  EXPECT_THROW(AskString(10, 5, 5, "P", 1, answer), testsupport::KeysRanOut);
  EXPECT_EQ(ScreenWhenKeysRanOut().Cursor.X, 15);  // field 11-15
}

}  // namespace
