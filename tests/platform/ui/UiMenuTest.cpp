/*
 * Drives the menu with queued keys and mouse events and checks its windows, the codes it passes to
 * the despatcher and its fatal errors. A test builds topics and picks, queues the input and then
 * calls MenuRun, which works through the queue until something closes the menu. To inspect a menu
 * that is still open, a test lets the queue run dry: KeysRanOut is thrown out of MenuRun, and the
 * fixture hands back the screen of that moment. The topics and the despatch record at file scope
 * are shared between tests, so each test builds its topics anew and the fixture empties the
 * record.
 */
#include "platform/ui/UiMenu.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/console/Keyboard.h"
#include "platform/dos/RunTime.h"
#include "tests/support/UiFixture.h"

namespace {

using pc::Attribute;
using pc::Cell;
using pc::Visible;
using testsupport::PageDifference;
namespace scan = pc::scan;

// The hot key of a pick is the scan code of the extended key plus 128: 151 is 0x17 + 128 and 160
// is 0x20 + 128. The tests press them as Ext(0x17) and Ext(0x20).
constexpr uint8_t AltI = 151, AltD = 160;

// The despatcher of these tests: records each code with the screen of that
// moment and answers what the test says.
struct Despatch {
  std::vector<int16_t> codes;
  // Runs parallel to codes: screens[i] is a full copy of the visible page taken when codes[i]
  // arrived, before the answer could change anything.
  std::vector<pc::ScreenPage> screens;
  // May be left empty, in which case each code is answered with CloseMenu.
  std::function<uint8_t(int16_t)> answer;
};
// Lives at file scope because the despatcher is a plain function whose two parameters leave no
// room for a test's own data.
Despatch despatch;

void TestDespatcher(int16_t& code, uint8_t& answer) {
  despatch.codes.push_back(code);
  despatch.screens.push_back(Visible());
  answer = despatch.answer ? despatch.answer(code) : CloseMenu;
}

class UiMenu : public testsupport::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    despatch = Despatch{};
    MenuSetDespatcher(TestDespatcher);
  }
  // Resetting the record also drops the answer function, which may hold references to locals of
  // the test body that has just ended.
  void TearDown() override {
    MenuSetDespatcher(nullptr);
    despatch = Despatch{};
    UiTest::TearDown();
  }
};

// One element of an input sequence, keyboard or mouse. When mouse is true, ascii carries the
// number of the mouse event and scanCode is not used.
struct Key {
  uint8_t ascii;
  uint8_t scanCode;
  bool mouse = false;
};
Key Ch(char c) { return {static_cast<uint8_t>(c), 0}; }
// An extended key has ASCII 0 and is told apart by its scan code alone.
Key Ext(uint8_t s) { return {0, s}; }
Key Mouse(pc::MouseEvent e) { return {static_cast<uint8_t>(e), 0, true}; }
const Key Enter = Ch('\r'), Esc = Ch(27), Space = Ch(' ');
const Key Up = Ext(scan::Up), Down = Ext(scan::Down), Home = Ext(scan::Home), End = Ext(scan::End);

// Queues the whole sequence in order before the menu runs. It adds to what is already waiting, so
// tests that run several cases reset the keyboard first.
void Push(const std::vector<Key>& keys) {
  for (const Key& k : keys) {
    if (k.mouse) {
      pc::PushMouse(static_cast<pc::MouseEvent>(k.ascii));
    } else {
      pc::PushKey({k.ascii, k.scanCode});
    }
  }
}

// Cuts columns x1 to x2 out of a row, both counted from 1 and both included: 2 to 21 gives 20
// characters starting at offset 1.
std::string Row(const pc::ScreenPage& page, int y, int x1, int x2) {
  return std::string(pc::RowText(page, y)).substr(size_t(x1 - 1), size_t(x2 - x1 + 1));
}

const uint8_t Plain = Attribute(pc::MenuFg, pc::MenuBg);
// Colours of the highlight bar, which fills the row between the frame lines; the hot letter in it
// has a foreground of its own.
const uint8_t Lit = Attribute(pc::MenuHighlightFg, pc::MenuHighlightBg);

// The program's main topic and one of its sub-topics.
MenuTopic mainTopic, downloadTopic, deepTopic;

void BuildMain() {
  MenuCreateTopic(mainTopic, "ZUVuve", 0, 0);
  MenuCreateTopic(downloadTopic, "File Download", 0, 0);
  MenuAddPick(mainTopic, "Information  Alt-I", true, AltI, 0, nullptr);
  // A pick with a sub-topic opens that topic when chosen and does not reach the despatcher, so its
  // code 0 is not reported. As the second pick it stands on row 3, below the border and
  // "Information".
  MenuAddPick(mainTopic, "Download     Alt-D", true, AltD, 0, &downloadTopic);
  MenuAddPick(mainTopic, "Upload       Alt-U", true, 150, 0, nullptr);
  MenuAddPick(mainTopic, "Options      Alt-O", true, 152, 0, nullptr);
  MenuAddPick(mainTopic, "Quit         Alt-Q", true, 144, 0, nullptr);
  MenuAddPick(downloadTopic, "Xmodem", true, 0, 10, nullptr);
  MenuAddPick(downloadTopic, "Xmodem-1K", true, 0, 12, nullptr);
  MenuAddPick(downloadTopic, "Ymodem", true, 0, 13, nullptr);
}

TEST_F(UiMenu, FirstLevelIsAFramedWindowAtTheTopLeftWithTheFirstPickHighlighted) {
  BuildMain();
  // Nothing has been queued, so the first read of a key ends the run with the menu just opened.
  ExpectKeysToRunOut();
  EXPECT_THROW(MenuRun(mainTopic), testsupport::KeysRanOut);
  const pc::ScreenPage& shot = ScreenWhenKeysRanOut();
  // Widest pick 18 characters, a space each side, the frame: columns 1-22.
  EXPECT_EQ(shot.At(1, 1), (Cell{0xDA, Plain}));
  EXPECT_EQ(shot.At(22, 1), (Cell{0xBF, Plain}));
  // Five pick rows between two border rows put the bottom of the frame on row 7.
  EXPECT_EQ(shot.At(1, 7), (Cell{0xC0, Plain}));
  EXPECT_EQ(shot.At(22, 7), (Cell{0xD9, Plain}));
  EXPECT_EQ(shot.At(23, 1), Cell{});
  EXPECT_EQ(shot.At(1, 8), Cell{});
  const std::string top = Row(shot, 1, 2, 21);
  const size_t at = top.find(" ZUVuve ");
  ASSERT_NE(at, std::string::npos) << top;
  const size_t left = at, right = top.size() - (at + 8);
  // The title with its spaces takes 8 of the 20 border cells, leaving 6 on each side. One cell of
  // difference is allowed for odd widths, and the smaller is taken from the larger because these
  // unsigned values would wrap below zero.
  EXPECT_LE(left > right ? left - right : right - left, 1u) << "title centred: " << top;

  const char* picks[] = {"Information  Alt-I", "Download     Alt-D", "Upload       Alt-U",
                         "Options      Alt-O", "Quit         Alt-Q"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Row(shot, 2 + i, 1, 22), std::string("\xB3 ") + picks[i] + " \xB3");
  }
  EXPECT_EQ(shot.At(2, 2).Attr, Lit);
  EXPECT_EQ(shot.At(21, 2).Attr, Lit);
  EXPECT_EQ(shot.At(3, 2).Attr, Attribute(pc::MenuHighlightHotFg, pc::MenuHighlightBg)) << "hot letter I";
  EXPECT_EQ(shot.At(2, 3).Attr, Plain);
  EXPECT_EQ(shot.At(3, 3).Attr, Attribute(pc::MenuHotFg, pc::MenuBg)) << "hot letter D";
  EXPECT_TRUE(shot.Cursor.Hidden());
}

TEST_F(UiMenu, SubTopicOpensBesideItsParentOnTheChosenPicksRow) {
  BuildMain();
  Push({Down, Enter});
  ExpectKeysToRunOut();
  EXPECT_THROW(MenuRun(mainTopic), testsupport::KeysRanOut);
  const pc::ScreenPage& shot = ScreenWhenKeysRanOut();
  // The parent ends at column 22, so the sub-topic's frame begins at 23. Its top is on row 3, the
  // row of the second pick.
  EXPECT_EQ(shot.At(23, 3), (Cell{0xDA, Plain})) << "top border on the row of \"Download\"";
  EXPECT_EQ(shot.At(23, 2), Cell{});
  EXPECT_NE(Row(shot, 3, 23, 39).find("File Download"), std::string::npos);
  EXPECT_EQ(Row(shot, 4, 23, 35), "\xB3 Xmodem     ");
  EXPECT_EQ(shot.At(24, 4).Attr, Lit);
  EXPECT_EQ(shot.At(2, 3).Attr, Lit) << "the parent keeps its highlight";
  // Those 15 cells get a space and a frame column on each side, 19 in all, so the window runs from
  // column 23 to 41. Three picks below the top border on row 3 put the bottom on row 7.
  EXPECT_EQ(shot.At(41, 7).Char, 0xD9);  // "File Download" and a space each side: 15 wide
}

TEST_F(UiMenu, WindowsStayOnTheScreen) {
  MenuTopic tall, wide1, wide2;
  MenuCreateTopic(tall, "Tall", 0, 0);
  // A width of 40 makes a window of 44 columns, again with a space and a frame column on each
  // side. Placed at column 11, it would push its own sub-topic to 11 + 44 = 55; a window of 44
  // that must end at 80 starts at 37 instead.
  MenuCreateTopic(wide1, "", 40, 0);
  MenuCreateTopic(wide2, "", 40, 0);
  // With "Last" that makes 23 picks, which together with the two borders fill all 25 rows.
  for (int i = 0; i < 22; ++i) MenuAddPick(tall, "pick", true, 0, 1, nullptr);
  MenuAddPick(tall, "Last", true, 0, 2, &wide1);
  MenuAddPick(wide1, "One", true, 0, 3, &wide2);
  MenuAddPick(wide1, "Two", true, 0, 3, nullptr);
  MenuAddPick(wide2, "Three", true, 0, 4, nullptr);
  MenuAddPick(wide2, "Four", true, 0, 4, nullptr);
  // End goes to "Last", the first Enter opens wide1 there, and the second opens wide2 from "One".
  Push({End, Enter, Enter});
  ExpectKeysToRunOut();
  EXPECT_THROW(MenuRun(tall), testsupport::KeysRanOut);
  const pc::ScreenPage& shot = ScreenWhenKeysRanOut();
  // "Last" is on row 24; its sub-topic needs four rows, so it rises to 22-25.
  EXPECT_EQ(shot.At(11, 22).Char, 0xDA);
  EXPECT_EQ(shot.At(11, 25).Char, 0xC0);
  EXPECT_EQ(shot.At(36, 25).Char, 0xC4) << "the second level runs on under the third";
  // The third level wants column 55 but must end by column 80, and it rises
  // from row 23 as well.
  EXPECT_EQ(shot.At(37, 22).Char, 0xDA);
  EXPECT_EQ(shot.At(80, 22).Char, 0xBF);
  EXPECT_EQ(shot.At(80, 25).Char, 0xD9);
}

TEST_F(UiMenu, KeysMoveTheHighlightAndChoose) {
  MenuTopic t;
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::vector<int16_t> codes;
  };
  // The picks are built in the loop below: Alpha 1, Bravo 2 but inactive, Charlie 3, Delta 4 with
  // the hot key, Echo 5. So End and three times Up passes Echo, Delta and Charlie and ends on
  // Alpha. An empty list of codes means that the menu ended without asking the despatcher.
  const Case cases[] = {
      {"Enter chooses the first pick", {Enter}, {1}},
      {"Down skips an inactive pick", {Down, Enter}, {3}},
      {"Space moves down", {Space, Space, Enter}, {4}},
      {"Up from the first wraps to the last", {Up, Enter}, {5}},
      {"Down from the last wraps to the first", {End, Down, Enter}, {1}},
      {"Up skips an inactive pick", {End, Up, Up, Up, Enter}, {1}},
      {"End and Home", {End, Home, Enter}, {1}},
      {"letter in lower case", {Ch('d'), }, {4}},
      {"letter in upper case", {Ch('E')}, {5}},
      {"letter of an inactive pick does nothing", {Ch('b'), Enter}, {1}},
      {"letter nobody has does nothing", {Ch('z'), Enter}, {1}},
      {"hot key", {Ext(0x17)}, {4}},
      {"mouse down and left button", {Mouse(pc::MouseEvent::Down), Mouse(pc::MouseEvent::LeftButton)}, {3}},
      {"mouse up", {Mouse(pc::MouseEvent::Up), Mouse(pc::MouseEvent::LeftButton)}, {5}},
      {"mouse right button ends the first level", {Mouse(pc::MouseEvent::RightButton)}, {}},
      {"ESC ends the first level", {Down, Esc}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Picks are allocated on this heap, so the reset takes those of the last case with it; the
    // topic must be created and filled again before it is run.
    pc::HeapReset();
    pc::ResetKeyboard();
    pc::SetMousePresent(true);
    despatch.codes.clear();
    MenuCreateTopic(t, "Test", 0, 0);
    MenuAddPick(t, "Alpha", true, 0, 1, nullptr);
    MenuAddPick(t, "Bravo", false, 0, 2, nullptr);
    MenuAddPick(t, "Charlie", true, 0, 3, nullptr);
    MenuAddPick(t, "Delta", true, AltI, 4, nullptr);
    MenuAddPick(t, "Echo", true, 0, 5, nullptr);
    Push(c.keys);
    MenuRun(t);
    EXPECT_EQ(despatch.codes, c.codes);
    // An empty queue shows that the menu did not end before it had read the last key of the case.
    EXPECT_EQ(pc::KeysWaiting(), 0u);
  }
}

TEST_F(UiMenu, HotLettersAndHotKeysAreSearchedFromTheHighlightedPick) {
  MenuTopic t;
  struct Case {
    const char* name;
    std::vector<Key> keys;
    int16_t code;
  };
  // The search begins with the highlighted pick itself and wraps at the end. From "Xmodem-1K", the
  // letter X therefore finds that pick again, while the hot key shared by the first and third
  // picks finds the third, code 13. A search from the top would give 10 in every case.
  const Case cases[] = {
      {"X on Xmodem chooses Xmodem", {Ch('x')}, 10},
      {"X on Xmodem-1K chooses Xmodem-1K", {Down, Ch('x')}, 12},
      {"X on Ymodem wraps round to Xmodem", {End, Ch('X')}, 10},
      {"hot key on the first of two picks", {Ext(0x20)}, 10},
      {"hot key past the first of two picks", {Down, Ext(0x20)}, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::HeapReset();
    pc::ResetKeyboard();
    despatch.codes.clear();
    MenuCreateTopic(t, "File Download", 0, 0);
    MenuAddPick(t, "Xmodem", true, AltD, 10, nullptr);
    MenuAddPick(t, "Xmodem-1K", true, 0, 12, nullptr);
    MenuAddPick(t, "Ymodem", true, AltD, 13, nullptr);
    Push(c.keys);
    MenuRun(t);
    EXPECT_EQ(despatch.codes, std::vector<int16_t>{c.code});
  }
}

TEST_F(UiMenu, ChoosingByLetterOpensASubTopicAndHighlightsItsPick) {
  BuildMain();
  // The first letter opens the sub-topic and the second chooses in it, so only the code of
  // "Ymodem" is despatched.
  Push({Ch('D'), Ch('y')});
  MenuRun(mainTopic);
  ASSERT_EQ(despatch.codes, std::vector<int16_t>{13});
  const pc::ScreenPage& shot = despatch.screens[0];
  EXPECT_EQ(shot.At(2, 3).Attr, Lit) << "\"Download\" highlighted";
  // The sub-topic's border is on row 3, which puts its third pick on row 6.
  EXPECT_EQ(shot.At(24, 6).Attr, Lit) << "\"Ymodem\" highlighted";
}

TEST_F(UiMenu, MenuPutsBackTheScreenAndCursorItFound) {
  BuildMain();
  testsupport::FillPattern(7, 9, 6, 7);
  const pc::ScreenPage before = Visible();
  // Opens the sub-topic, moves inside it, then leaves both levels by ESC, so two windows have to
  // be put back and no code is despatched.
  Push({Down, Enter, Down, Esc, Esc});
  MenuRun(mainTopic);
  EXPECT_EQ(PageDifference(before, Visible()), "");
}

TEST_F(UiMenu, EscFromASubTopicLeavesTheParentAsItWas) {
  MenuTopic top, sub;
  MenuCreateTopic(top, "Top", 0, 0);
  MenuCreateTopic(sub, "Sub", 0, 0);
  MenuAddPick(top, "Leaf", true, 0, 7, nullptr);
  MenuAddPick(top, "Sub-topic", true, 0, 0, &sub);
  MenuAddPick(sub, "Inner", true, 0, 8, nullptr);
  testsupport::FillPattern();
  Push({Enter});  // the parent alone, "Leaf" highlighted, at the despatcher
  MenuRun(top);
  // Goes into the sub-topic and out again, then returns to "Leaf". The despatcher then sees the
  // parent alone once more, and that screen must equal the one from the first run cell for cell.
  Push({Down, Enter, Esc, Up, Enter});
  MenuRun(top);
  ASSERT_EQ(despatch.codes, (std::vector<int16_t>{7, 7}));
  EXPECT_EQ(PageDifference(despatch.screens[0], despatch.screens[1]), "");
}

// main: "Alpha" 1, "Options" -> options: "Port" 40, "Speed" -> speed: "Fast" 50.
MenuTopic answerMain, answerOptions, answerSpeed;
void BuildAnswerTree() {
  MenuCreateTopic(answerMain, "Main", 0, 0);
  MenuCreateTopic(answerOptions, "Options", 0, 0);
  MenuCreateTopic(answerSpeed, "Speed", 0, 0);
  MenuAddPick(answerMain, "Alpha", true, 0, 1, nullptr);
  MenuAddPick(answerMain, "Options", true, 0, 0, &answerOptions);
  MenuAddPick(answerOptions, "Port", true, 0, 40, nullptr);
  MenuAddPick(answerOptions, "Speed", true, 0, 0, &answerSpeed);
  MenuAddPick(answerSpeed, "Fast", true, 0, 50, nullptr);
}

TEST_F(UiMenu, DespatcherAnswers) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::vector<uint8_t> answers;  // in the order of the calls
    std::vector<int16_t> codes;
  };
  // Going back one level leaves the parent's highlight on the pick that opened the topic. In the
  // first case, answer 3 to code 40 returns to "Options", so Up reaches "Alpha" and Enter gives
  // code 1. In the third case it returns to "Speed", and Up reaches "Port" with code 40.
  const Case cases[] = {
      {"3 at the second level goes back to the first", {Down, Enter, Enter, Up, Enter}, {3, 4}, {40, 1}},
      {"3 at the first level ends the menu", {Enter}, {3}, {1}},
      {"3 at the third level goes back to the second", {Down, Enter, Down, Enter, Enter, Up, Enter}, {3, 4},
       {50, 40}},
      {"4 at the third level ends the menu", {Down, Enter, Down, Enter, Enter}, {4}, {50}},
      {"1 keeps the topic open", {Enter, Enter}, {1, 4}, {1, 1}},
      {"an unknown answer keeps the topic open", {Enter, Down, Enter, Enter}, {0, 4}, {1, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::HeapReset();
    pc::ResetKeyboard();
    BuildAnswerTree();
    despatch.codes.clear();
    size_t call = 0;
    // Once the listed answers are used up, the menu is closed, so a call too many cannot keep it
    // running; it shows up as an extra code in the comparison.
    despatch.answer = [&](int16_t) { return call < c.answers.size() ? c.answers[call++] : CloseMenu; };
    testsupport::FillPattern();
    const pc::ScreenPage before = Visible();
    Push(c.keys);
    MenuRun(answerMain);
    EXPECT_EQ(despatch.codes, c.codes);
    EXPECT_EQ(pc::KeysWaiting(), 0u);
    EXPECT_EQ(PageDifference(before, Visible()), "") << "every window closed";
  }
}

TEST_F(UiMenu, DespatcherRunsWithEveryWindowOnTheScreen) {
  BuildAnswerTree();
  Push({Down, Enter, Down, Enter, Enter});
  MenuRun(answerMain);
  ASSERT_EQ(despatch.codes, std::vector<int16_t>{50});
  const pc::ScreenPage& shot = despatch.screens[0];
  EXPECT_EQ(shot.At(1, 1).Char, 0xDA);
  EXPECT_NE(Row(shot, 3, 1, 30).find("Options"), std::string::npos);
  // The widest pick of "Main" has 7 characters, and 7 + 4 makes 11 columns, so the next window
  // starts at 12.
  EXPECT_EQ(shot.At(12, 3).Char, 0xDA);
  EXPECT_EQ(Row(shot, 5, 12, 20), "\xB3 Speed  ");
  // Here the title decides: "Options" with its two spaces is 9 wide, the window 13, and 12 + 13 =
  // 25. The top is on row 5, where "Speed" stands.
  EXPECT_EQ(shot.At(25, 5).Char, 0xDA);
  EXPECT_EQ(Row(shot, 6, 25, 31), "\xB3 Fast ");
}

MenuTopic switchTopic;
bool hostMode = false;

// Ignores the answer function of the record and keeps the menu open, asking for the chosen pick to
// be drawn again with its changed text.
void SwitchDespatcher(int16_t& code, uint8_t& answer) {
  despatch.codes.push_back(code);
  // Picks are numbered from 1 here. The text names the state being switched to, so it is chosen
  // before hostMode flips: false gives "ON" and then becomes true.
  MenuSetPickText(switchTopic, 2, hostMode ? "Host Mode - OFF" : "Host Mode - ON");
  hostMode = !hostMode;
  answer = RedrawPick;
}

TEST_F(UiMenu, RedrawnPickShowsItsNewTextHighlighted) {
  hostMode = false;
  // Replaces the despatcher that SetUp installed; TearDown removes whichever one is in place.
  MenuSetDespatcher(SwitchDespatcher);
  MenuCreateTopic(switchTopic, "User Options", 0, 0);
  MenuAddPick(switchTopic, "Active Port", true, 0, 0, nullptr);
  MenuAddPick(switchTopic, "Host Mode - OFF", true, 0, 32, nullptr);
  MenuAddPick(switchTopic, "Local Echo - OFF", true, 0, 33, nullptr);
  Push({Down, Enter});
  ExpectKeysToRunOut();
  EXPECT_THROW(MenuRun(switchTopic), testsupport::KeysRanOut);
  const pc::ScreenPage& shot = ScreenWhenKeysRanOut();
  EXPECT_EQ(Row(shot, 3, 1, 20), "\xB3 Host Mode - ON   \xB3");
  // The old text of 15 characters filled columns 3-17 and the new one of 14 ends at 16, so column
  // 17 must have been blanked.
  EXPECT_EQ(shot.At(17, 3), (Cell{' ', Lit})) << "the shorter text's old tail is gone";
  EXPECT_EQ(shot.At(2, 3).Attr, Lit);
  EXPECT_EQ(Row(shot, 4, 1, 20), "\xB3 Local Echo - OFF \xB3");

  pc::ResetKeyboard();
  // The letter H chooses the same pick again, now with hostMode true, which brings the longer text
  // back; ESC then ends the menu. The record is not cleared between the runs, so code 32 appears
  // twice.
  Push({Ch('H'), Esc});
  MenuRun(switchTopic);
  EXPECT_EQ(std::string(switchTopic.First->Next->Text), "Host Mode - OFF");
  EXPECT_EQ(despatch.codes, (std::vector<int16_t>{32, 32}));
}

// Opened while the longest text is the shorter form of a toggle, the window
// is one cell too narrow for the longer form: it widens, nothing is cut, and
// the screen beneath the old window comes back where the new one ends.
TEST_F(UiMenu, APickThatGrowsWidensItsWindow) {
  // Starting from true makes the first choice switch to the longer text.
  hostMode = true;
  MenuSetDespatcher(SwitchDespatcher);
  MenuCreateTopic(switchTopic, "User Options", 0, 0);
  MenuAddPick(switchTopic, "Active Port", true, 0, 0, nullptr);
  // At 14 characters this equals the title with its spaces, so the window opens 18 columns wide;
  // "Host Mode - OFF" needs 19.
  MenuAddPick(switchTopic, "Host Mode - ON", true, 0, 32, nullptr);
  MenuAddPick(switchTopic, "Echo", true, 0, 33, nullptr);
  const pc::ScreenPage before = Visible();
  Push({Down, Enter, Esc});
  MenuRun(switchTopic);
  EXPECT_EQ(PageDifference(before, Visible()), "") << "the wider window restores what it covered";

  hostMode = true;
  // The first run left the longer text in the pick, so text and switch are both set back to make
  // the second run open narrow again.
  MenuSetPickText(switchTopic, 2, "Host Mode - ON");
  pc::ResetKeyboard();
  Push({Down, Enter});
  ExpectKeysToRunOut();
  EXPECT_THROW(MenuRun(switchTopic), testsupport::KeysRanOut);
  const pc::ScreenPage& shot = ScreenWhenKeysRanOut();
  EXPECT_EQ(Row(shot, 3, 1, 19), "\xB3 Host Mode - OFF \xB3") << "the whole new text in the frame";
  EXPECT_EQ(shot.At(2, 3).Attr, Lit) << "still highlighted";
  // Between the corners are 17 cells, of which the title takes 14; of the 3 left over, the odd one
  // goes to the right.
  EXPECT_EQ(Row(shot, 1, 1, 19), "\xDA\xC4 User Options \xC4\xC4\xBF");
  EXPECT_EQ(Row(shot, 4, 1, 19), "\xB3 Echo            \xB3");
  EXPECT_EQ(shot.At(19, 5).Char, 0xD9);
  EXPECT_EQ(shot.At(20, 3), before.At(20, 3)) << "nothing beyond the new frame";
}

TEST_F(UiMenu, LimitedVisiblePicksScrollWithTheHighlight) {
  MenuTopic t;
  // The last argument limits the window to three pick rows, however many picks are added.
  MenuCreateTopic(t, "Few", 0, 3);
  for (const char* text : {"One", "Two", "Three", "Four", "Five", "Six"}) MenuAddPick(t, text, true, 0, 1, nullptr);
  Push({End});
  ExpectKeysToRunOut();
  EXPECT_THROW(MenuRun(t), testsupport::KeysRanOut);
  const pc::ScreenPage& shot = ScreenWhenKeysRanOut();
  EXPECT_EQ(shot.At(1, 5).Char, 0xC0) << "three pick rows";
  // End brings the sixth pick into the last visible row, so the three rows show picks four to six.
  EXPECT_EQ(Row(shot, 2, 3, 6), "Four");
  EXPECT_EQ(Row(shot, 4, 3, 5), "Six");
  EXPECT_EQ(shot.At(4, 4).Attr, Lit);
}

// Fatal errors: the exit chain runs first, then the message.
std::string* chainLog = nullptr;
void LoggingExitProc() {
  if (chainLog) *chainLog += "exit chain;";
}

class UiMenuFatal : public UiMenu {
 protected:
  // Runs the action and returns the exit code with which it ended the program, or -1 if it simply
  // returned. The end of the program arrives as a ProgramEnded exception, which lets the test go
  // on. The captured error output is collected after the catch, so both ways out reach it.
  int ExpectFatal(const std::function<void()>& run, std::string& stderrText) {
    log.clear();
    chainLog = &log;
    ExitProc = LoggingExitProc;
    testing::internal::CaptureStderr();
    int code = -1;
    try {
      run();
    } catch (const testsupport::ProgramEnded& end) {
      code = end.Code;
    }
    stderrText = testing::internal::GetCapturedStderr();
    chainLog = nullptr;
    return code;
  }
  std::string log;
};

TEST_F(UiMenuFatal, RunningWithoutADespatcher) {
  BuildMain();
  // Has to come after SetUp, which installs the test despatcher.
  MenuSetDespatcher(nullptr);
  std::string err;
  EXPECT_EQ(ExpectFatal([] { MenuRun(mainTopic); }, err), MenuFatalExitCode);
  EXPECT_EQ(err, "Menu error: no despatcher installed\n");
  EXPECT_EQ(log, "exit chain;");
}

TEST_F(UiMenuFatal, MoreThanTenLevels) {
  MenuTopic loop;
  MenuCreateTopic(loop, "Again", 0, 0);
  // The pick leads to its own topic, so each Enter goes one level deeper without end.
  MenuAddPick(loop, "Deeper", true, 0, 0, &loop);
  // MenuRun opens the first level itself, so one Enter fewer than the limit reaches the last
  // permitted level; leaving takes one ESC for each level.
  for (int i = 0; i < MenuLevelsMost - 1; ++i) Push({Enter});
  for (int i = 0; i < MenuLevelsMost; ++i) Push({Esc});
  MenuRun(loop);  // ten levels are fine
  EXPECT_EQ(pc::KeysWaiting(), 0u);

  // One Enter more than before asks for a level beyond the limit, and that has to end the program.
  for (int i = 0; i < MenuLevelsMost; ++i) Push({Enter});
  std::string err;
  EXPECT_EQ(ExpectFatal([&] { MenuRun(loop); }, err), MenuFatalExitCode);
  EXPECT_EQ(err, "Menu error: too many menu levels\n");
}

TEST_F(UiMenuFatal, NoMemoryForAPick) {
  // Room for four picks and 64 bytes over. What else the heap needs for each block is left open,
  // which is why the count below is only a lower bound.
  pc::HeapReset(4 * sizeof(MenuPick) + 64);
  MenuTopic t;
  MenuCreateTopic(t, "Full", 0, 0);
  std::string err;
  int added = 0;
  EXPECT_EQ(ExpectFatal(
                [&] {
                  // Has no exit of its own: the exception from the failing MenuAddPick ends it,
                  // and added then holds the picks that did fit.
                  for (;;) {
                    MenuAddPick(t, "pick", true, 0, 1, nullptr);
                    ++added;
                  }
                },
                err),
            MenuFatalExitCode);
  EXPECT_GE(added, 4);
  EXPECT_EQ(err, "Menu error: not enough memory for a menu pick\n");
  EXPECT_EQ(log, "exit chain;");
}

}  // namespace
