/*
 * Keeps menus as linked lists of picks and runs them as a stack of overlapping windows. The caller
 * builds topics with MenuCreateTopic and MenuAddPick and installs a despatcher; MenuRun then feeds
 * keys to a MenuSession until its last window closes. Choosing a pick either opens its subtopic as
 * a new level or calls the despatcher, whose answer says whether to redraw the pick, close the
 * topic or close the whole menu. Each level saves the cells beneath it, so levels have to be
 * closed innermost first.
 */
#include "platform/ui/UiMenu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/dos/Heap.h"
#include "platform/console/Keyboard.h"
#include "platform/dos/RunTime.h"
#include "platform/console/Screen.h"
#include "platform/ui/UiDraw.h"
#include "platform/ui/UiKeys.h"
#include "platform/ui/UiWindows.h"

namespace pc {

namespace {

MenuDespatcher despatcher = nullptr;

// A pick line is the frame, a space, the text, a space, the frame.
constexpr int LinePadding = 1;
// Four columns, which leaves a text at most 76 of the 80.
constexpr int FrameAndPadding = 2 + 2 * LinePadding;
constexpr int TitleMargin = 2;  // a space each side of the title in the border

[[noreturn]] void Fatal(const char* what) {
  // The message comes after every exit procedure, the host terminal's among
  // them, so that it stays readable.
  while (ExitProc != nullptr) {
    // ExitProc is cleared before the call because a procedure may put the next one of the chain
    // there; the loop ends when one leaves it null.
    ExitProcedure next = ExitProc;
    ExitProc = nullptr;
    next();
  }
  std::fprintf(stderr, "Menu error: %s\n", what);
  std::fflush(stderr);
  Halt(MenuFatalExitCode);
}

uint8_t CopyText(char (&to)[MenuTextMost + 1], std::string_view from) {
  // Longer text is cut without notice; the array has one byte more for the terminator.
  const size_t n = std::min(from.size(), static_cast<size_t>(MenuTextMost));
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
  return static_cast<uint8_t>(n);
}

// A view into the pick itself, so it shows later changes only when taken again.
std::string_view TextOf(const MenuPick& pick) { return {pick.Text, pick.TextLength}; }

// One open topic window.
struct Level {
  // Topic and Picks point at the caller's menu and own nothing. The list is collected when the
  // window is laid out, but texts are read from the picks at each drawing.
  MenuTopic* Topic = nullptr;
  std::vector<MenuPick*> Picks;
  int X1 = 1, Y1 = 1, X2 = 1, Y2 = 1;  // the frame
  int TextWidth = 0;
  int Rows = 0;       // pick lines in the window
  int Top = 0;        // index of the pick on the first line
  int Highlight = -1; // index of the highlighted pick; -1 when none is active
  SavedRect Under;

  // With Y1 5 and Top 3, pick 4 is on row 7. The result is inside the window only for picks that
  // are scrolled into view.
  int RowOf(int index) const { return Y1 + 1 + (index - Top); }
};

void DrawPick(const Level& level, int index) {
  // Picks scrolled out of the window have no line, so callers need not check.
  if (index < level.Top || index >= level.Top + level.Rows) return;
  const MenuPick& pick = *level.Picks[static_cast<size_t>(index)];
  const bool lit = index == level.Highlight;
  const uint8_t bg = lit ? MenuHighlightBg : MenuBg;
  const uint8_t fg = lit ? MenuHighlightFg : pick.Active ? MenuFg : MenuInactiveFg;
  const uint8_t hotFg = lit ? MenuHighlightHotFg : pick.Active ? MenuHotFg : MenuInactiveFg;
  ScreenPage& page = TargetPage();
  const int y = level.RowOf(index);
  draw::FillArea(page, level.X1 + 1, y, level.X2 - 1, y, ' ', Attribute(fg, bg));
  const std::string_view text = TextOf(pick).substr(0, static_cast<size_t>(level.TextWidth));
  const int textX = level.X1 + 1 + LinePadding;
  draw::WriteRun(page, textX, y, Attribute(fg, bg), text);
  // Looked for in the text as cut, so the coloured letter cannot land on the frame or beyond it.
  if (const char letter = HotLetter(text); letter != 0) {
    draw::PutCell(page, textX + static_cast<int>(text.find(letter)), y, static_cast<uint8_t>(letter),
            Attribute(hotFg, bg));
  }
}

void DrawLevel(const Level& level) {
  ScreenPage& page = TargetPage();
  const uint8_t attr = Attribute(MenuFg, MenuBg);
  draw::Box(page, level.X1, level.Y1, level.X2, level.Y2, attr, MenuFrameStyle);
  const MenuTopic& topic = *level.Topic;
  const int inner = level.X2 - level.X1 - 1;
  const std::string_view title = std::string_view(topic.Title, topic.TitleLength)
                                     .substr(0, static_cast<size_t>(std::max(inner - TitleMargin, 0)));
  if (!title.empty()) {
    const int length = static_cast<int>(title.size()) + TitleMargin;
    // With 20 columns inside and a title of 6, length is 8: the spaces stand at X1 + 7 and X1 + 14
    // with the title between them.
    const int x = level.X1 + 1 + (inner - length) / 2;
    draw::PutCell(page, x, level.Y1, ' ', attr);
    draw::WriteRun(page, x + 1, level.Y1, attr, title);
    draw::PutCell(page, x + length - 1, level.Y1, ' ', attr);
  }
  for (int i = level.Top; i < level.Top + level.Rows; ++i) DrawPick(level, i);
}

// The widest of the title (with its margin) and the pick texts.
int WidestText(const MenuTopic& topic) {
  int widest = topic.TitleLength > 0 ? topic.TitleLength + TitleMargin : 0;
  for (const MenuPick* p = topic.First; p != nullptr; p = p->Next) {
    widest = std::max(widest, static_cast<int>(p->TextLength));
  }
  return std::min(widest, ScreenColumns - FrameAndPadding);
}

// Lays out, saves beneath and draws a topic window whose top left corner is
// wanted at x, y.
Level OpenLevel(MenuTopic& topic, int x, int y) {
  Level level;
  level.Topic = &topic;
  for (MenuPick* p = topic.First; p != nullptr; p = p->Next) level.Picks.push_back(p);
  // A topic's own width wins over the texts; 0 means as wide as the widest text or title.
  level.TextWidth = std::min(topic.Width > 0 ? static_cast<int>(topic.Width) : WidestText(topic),
                             ScreenColumns - FrameAndPadding);
  const int count = static_cast<int>(level.Picks.size());
  // Visible 0 asks for all picks. Thirty picks then get 23 lines, the screen less the two borders,
  // and the others are reached by scrolling.
  level.Rows = std::min(topic.Visible > 0 ? std::min<int>(topic.Visible, count) : count, ScreenRows - 2);
  const int width = level.TextWidth + FrameAndPadding;
  const int height = level.Rows + 2;
  // A window that would stick out is pushed back: width 20 wanted at column 70 starts at 61 and
  // ends at 80. Width and height were limited above, so the upper bound is never below 1.
  level.X1 = std::clamp(x, 1, ScreenColumns - width + 1);
  level.Y1 = std::clamp(y, 1, ScreenRows - height + 1);
  level.X2 = level.X1 + width - 1;
  level.Y2 = level.Y1 + height - 1;
  // The first active pick starts highlighted; with none active Highlight stays -1 and Enter does
  // nothing.
  for (int i = 0; i < count; ++i) {
    if (level.Picks[static_cast<size_t>(i)]->Active) {
      level.Highlight = i;
      break;
    }
  }
  // Has to come before the drawing, or the window itself would be saved as what lies beneath.
  level.Under = SaveRect(TargetPage(), level.X1, level.Y1, level.X2, level.Y2);
  DrawLevel(level);
  return level;
}

void CloseLevel(const Level& level) { RestoreRect(level.Under); }

void SetHighlight(Level& level, int index) {
  const int old = level.Highlight;
  level.Highlight = index;
  const int top = level.Top;
  // Scrolls just far enough to show the pick: with 5 lines and Top 0, going to index 7 makes Top
  // 3.
  if (index < level.Top) level.Top = index;
  if (index >= level.Top + level.Rows) level.Top = index - level.Rows + 1;
  // After a scroll every line shows another pick, so the whole window is drawn; otherwise two
  // lines are enough.
  if (level.Top != top) {
    DrawLevel(level);
    return;
  }
  // Highlight already holds the new index, so this draws the old line in its plain colours.
  if (old >= 0) DrawPick(level, old);
  DrawPick(level, index);
}

int PickCount(const Level& level) { return static_cast<int>(level.Picks.size()); }
bool ActiveAt(const Level& level, int i) { return level.Picks[static_cast<size_t>(i)]->Active; }

// The next active pick from `from` going by `step` (+1 or -1), wrapping round.
int StepActive(const Level& level, int from, int step) {
  const int n = PickCount(level);
  for (int k = 1; k <= n; ++k) {
    // The added n keeps the remainder from being negative: from 0 by -1 with four picks gives 3.
    // The last round comes back to `from` itself, so a sole active pick is still found; an empty
    // list never gets here.
    const int i = ((from + step * k) % n + n) % n;
    if (ActiveAt(level, i)) return i;
  }
  return -1;
}

// Starting at -1 makes index 0 the first one tried; LastActive starts at 0 and steps back to the
// last.
int FirstActive(const Level& level) { return StepActive(level, -1, +1); }
int LastActive(const Level& level) { return StepActive(level, 0, -1); }

// The first active pick, from the highlighted one to the last and then on
// from the first, that `matches`.
template <typename Match>
int SearchFromHighlight(const Level& level, Match matches) {
  const int n = PickCount(level);
  // The highlighted pick is tried first, so when several share a letter the key chooses the
  // highlighted one if it matches.
  const int start = std::max(level.Highlight, 0);
  for (int k = 0; k < n; ++k) {
    const int i = (start + k) % n;
    if (ActiveAt(level, i) && matches(*level.Picks[static_cast<size_t>(i)])) return i;
  }
  return -1;
}

int ChosenByKey(const Level& level, uint8_t key) {
  // Picks may have HotKey 0, which must not match a key code of 0.
  if (key == 0) return -1;
  if ((key >= 'a' && key <= 'z') || (key >= 'A' && key <= 'Z')) {
    // HotLetter returns capitals only, so 'f' is looked up as 'F'.
    const char letter = static_cast<char>(key >= 'a' ? key - 'a' + 'A' : key);
    const int i = SearchFromHighlight(level, [&](const MenuPick& p) { return HotLetter(TextOf(p)) == letter; });
    if (i >= 0) return i;
  }
  // Also reached by letters that no pick text answers to, here compared in the case they were
  // typed. A hot letter therefore goes before a HotKey.
  return SearchFromHighlight(level, [&](const MenuPick& p) { return p.HotKey == key; });
}

// The run of one menu: its open levels, innermost last.
class MenuSession {
 public:
  explicit MenuSession(MenuTopic& first) {
    // Choose stops at this depth, so adding a level never moves the open ones and references to
    // them stay valid.
    levels_.reserve(MenuLevelsMost);
    levels_.push_back(OpenLevel(first, 1, 1));
  }

  bool Open() const { return !levels_.empty(); }

  void HandleKey(uint8_t key) {
    Level& level = levels_.back();
    switch (key) {
      case keycode::Up:
      case keycode::MouseUp:
        Move(StepActive(level, level.Highlight, -1));
        return;
      case keycode::Down:
      case keycode::MouseDown:
      case keycode::Space:
        Move(StepActive(level, level.Highlight, +1));
        return;
      case keycode::Home:
        Move(FirstActive(level));
        return;
      case keycode::End:
        Move(LastActive(level));
        return;
      case keycode::Enter:
      case keycode::MouseLeftButton:
        if (level.Highlight >= 0) Choose(level.Highlight);
        return;
      case keycode::Escape:
      case keycode::MouseRightButton:
        CloseInnermost();
        return;
      default:
        if (const int i = ChosenByKey(level, key); i >= 0) Choose(i);
        return;
    }
  }

 private:
  void Move(int index) {
    // -1 means that no pick is active, and the highlight stays as it is.
    if (index >= 0) SetHighlight(levels_.back(), index);
  }

  void Choose(int index) {
    Level& level = levels_.back();
    // A pick chosen by its letter may be scrolled out of view; it is brought in first, which the
    // row for a subtopic's window below depends on.
    SetHighlight(level, index);
    MenuPick& pick = *level.Picks[static_cast<size_t>(index)];
    if (pick.SubTopic != nullptr) {
      if (static_cast<int>(levels_.size()) >= MenuLevelsMost) Fatal("too many menu levels");
      // The subtopic is wanted just right of this frame, level with the pick; OpenLevel shifts it
      // if the screen ends too soon.
      const int x = level.X2 + 1, y = level.RowOf(index);
      levels_.push_back(OpenLevel(*pick.SubTopic, x, y));
      return;
    }
    // The despatcher gets a local copy, so the pick keeps its code whatever happens to the
    // argument.
    int16_t code = pick.Code;
    uint8_t answer = 0;
    despatcher(code, answer);
    switch (answer) {
      case RedrawPick:
        // The action may have changed the pick's text through MenuSetPickText; the drawing reads
        // it afresh.
        Redraw(levels_.back(), index);
        return;
      case CloseTopic:
        CloseInnermost();
        return;
      case CloseMenu:
        while (Open()) CloseInnermost();
        return;
      default:
        return;  // any other answer leaves the topic as it is
    }
  }

  // A pick whose new text is wider than its window (a toggle's "OFF" that
  // follows an "ON" the window was sized for) would be cut: the window is
  // laid out again, as wide as the texts are now, at the same place.
  void Redraw(Level& level, int index) {
    // A fixed width is kept, and a window never shrinks. "Sound ON" to "Sound OFF" goes from 8 to
    // 9 characters, which only a window sized for 8 has to be laid out again for.
    if (level.Topic->Width > 0 || WidestText(*level.Topic) <= level.TextWidth) {
      DrawPick(level, index);
      return;
    }
    const int highlight = level.Highlight, top = level.Top;
    // The old window is removed first, so that OpenLevel saves the cells beneath and not the old
    // window.
    CloseLevel(level);
    level = OpenLevel(*level.Topic, level.X1, level.Y1);
    // OpenLevel starts at the first active pick with Top 0, so the user's place is put back and
    // drawn again.
    level.Highlight = highlight;
    level.Top = top;
    DrawLevel(level);
  }

  void CloseInnermost() {
    // Restoring needs the saved cells, so it comes before the level is dropped.
    CloseLevel(levels_.back());
    levels_.pop_back();
  }

  std::vector<Level> levels_;
};

}  // namespace

// The first capital A to Z anywhere in the text, so "eXit" gives 'X'; 0 when there is none.
char HotLetter(std::string_view text) {
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') return c;
  }
  return 0;
}

}  // namespace pc

void MenuCreateTopic(MenuTopic& topic, std::string_view title, uint8_t width, int16_t visible) {
  topic = MenuTopic{};
  topic.TitleLength = pc::CopyText(topic.Title, title);
  topic.Width = width;
  topic.Visible = visible;
}

void MenuAddPick(MenuTopic& topic, std::string_view text, bool active, uint8_t hotKey, int16_t code,
                 MenuTopic* subTopic) {
  constexpr uint32_t size = sizeof(MenuPick);
  // Checked against the largest free block before GetMem, so running out ends with the menu's own
  // message.
  if (MaxAvail() < size) pc::Fatal("not enough memory for a menu pick");
  MenuPick* pick = new (GetMem(size)) MenuPick{};
  pick->TextLength = pc::CopyText(pick->Text, text);
  pick->Active = active;
  pick->HotKey = hotKey;
  pick->Code = code;
  // Only the pointer is kept: the subtopic must live as long as menus use this pick.
  pick->SubTopic = subTopic;
  // Added at the tail, so picks appear in the order they were added; First and Last are null
  // together.
  if (topic.Last != nullptr) {
    topic.Last->Next = pick;
  } else {
    topic.First = pick;
  }
  topic.Last = pick;
  ++topic.PickCount;
}

void MenuSetPickText(MenuTopic& topic, int16_t n, std::string_view text) {
  MenuPick* pick = topic.First;
  for (int16_t i = 1; pick != nullptr && i < n; ++i) pick = pick->Next;
  // n counts from 1. The walk leaves null past the end but the first pick for n below 1, hence
  // both tests.
  if (pick == nullptr || n < 1) return;
  pick->TextLength = pc::CopyText(pick->Text, text);
}

void MenuSetDespatcher(MenuDespatcher despatcher) { pc::despatcher = despatcher; }

void MenuRun(MenuTopic& topic) {
  if (pc::despatcher == nullptr) pc::Fatal("no despatcher installed");
  pc::CursorState& cursor = pc::Visible().Cursor;
  const pc::CursorState before = cursor;
  // Only the hidden bit is added; the scan lines stay in place.
  cursor.Top = static_cast<uint8_t>(cursor.Top | pc::CursorHiddenBit);
  pc::TouchVisible();
  pc::MenuSession session(topic);
  while (session.Open()) session.HandleKey(KbdGetKey());
  // Puts back position and shape, whatever the despatcher's actions did to the cursor meanwhile.
  pc::Visible().Cursor = before;
  pc::TouchVisible();
}
