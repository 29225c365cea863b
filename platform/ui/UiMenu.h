#pragma once
// The UI kit's menu component: nested pull-down menus of topics and picks.
//
// The program holds its topics as static MenuTopic records and builds the
// tree once; the picks live on the heap. MenuRun opens a topic as the first
// level, in a framed window at the top left, and handles keys from KbdGetKey
// until the menu ends:
// - Up, Down or Space, Home, End move the highlight over the active picks
//   (Up and Down wrap round); Enter chooses the highlighted pick.
// - A letter, taken in upper case, chooses the first active pick whose hot
//   letter (the first capital A-Z of its text) it is; a key equal to a pick's
//   hot key chooses that pick. Both searches run from the highlighted pick to
//   the last, then on from the first.
// - ESC closes the current topic; at the first level it ends the menu.
// - Mouse: left button as Enter, right button as ESC, up and down as Up and
//   Down.
// A chosen pick with a sub-topic opens it as the next level, in a window just
// right of its parent whose top border lies on the chosen pick's row (moved
// left or up only as far as it takes to stay on the screen). A chosen pick
// without one is handed to the despatcher with its code while every window
// stays; the despatcher's answer says what follows (RedrawPick, CloseTopic,
// CloseMenu). Each window saves the cells beneath it when it opens and puts
// them back when it closes. The cursor is hidden while the menu runs and
// comes back as it was.
//
// Fatal errors of the component end the program: after the exit chain has
// run (so the host terminal is back), a line "Menu error: ..." on stderr and
// exit code MenuFatalExitCode. They are a menu run without a despatcher, a
// level beyond MenuLevelsMost, and too little heap for a pick.
#include <cstdint>
#include <string_view>

inline constexpr int MenuTextMost = 40;  // characters of a title or pick text
inline constexpr int MenuLevelsMost = 10;
inline constexpr int MenuFatalExitCode = 1;

// The despatcher's answers.
using DespatchAnswer = uint8_t;
inline constexpr DespatchAnswer RedrawPick = 1;  // redraw the chosen pick; the topic stays open
inline constexpr DespatchAnswer CloseTopic = 3;  // back to the topic that opened this one
inline constexpr DespatchAnswer CloseMenu = 4;   // close every window, innermost first

struct MenuPick;

struct MenuTopic {
  char Title[MenuTextMost + 1] = {};
  uint8_t TitleLength = 0;
  uint8_t Width = 0;     // text columns; 0: as wide as the widest of title and picks
  int16_t Visible = 0;   // picks shown at once; 0: as many as fit on the screen
  int16_t PickCount = 0;
  MenuPick* First = nullptr;
  MenuPick* Last = nullptr;
};

struct MenuPick {
  char Text[MenuTextMost + 1] = {};
  uint8_t TextLength = 0;
  bool Active = true;
  uint8_t HotKey = 0;    // a KbdGetKey code; 0 for none
  int16_t Code = 0;
  MenuTopic* SubTopic = nullptr;
  MenuPick* Next = nullptr;
};

// The despatcher sets the answer on every call; any value other than the
// three above (0 among them) leaves the topic open as it is.
using MenuDespatcher = void (*)(int16_t& code, DespatchAnswer& answer);

// Makes the topic empty (picks it held stay allocated: the tree lives as long
// as the program) and gives it its title, cut to MenuTextMost characters.
void MenuCreateTopic(MenuTopic& topic, std::string_view title, uint8_t width, int16_t visible);
void MenuAddPick(MenuTopic& topic, std::string_view text, bool active, uint8_t hotKey, int16_t code,
                 MenuTopic* subTopic);
// Replaces the text of pick n, counted from 1; no such pick: nothing happens.
void MenuSetPickText(MenuTopic& topic, int16_t n, std::string_view text);
void MenuSetDespatcher(MenuDespatcher despatcher);  // nullptr: none installed
void MenuRun(MenuTopic& topic);

namespace pc {

// The component's look: frame and picks black on light grey, hot letters
// red, the highlighted pick white on blue with a yellow hot letter, inactive
// picks dark grey.
inline constexpr uint8_t MenuFrameStyle = 1;
inline constexpr uint8_t MenuFg = 0, MenuBg = 7;
inline constexpr uint8_t MenuHotFg = 4;
inline constexpr uint8_t MenuHighlightFg = 15, MenuHighlightBg = 1;
inline constexpr uint8_t MenuHighlightHotFg = 14;
inline constexpr uint8_t MenuInactiveFg = 8;

// The hot letter of a text: its first capital A-Z, or 0.
char HotLetter(std::string_view text);

}  // namespace pc
