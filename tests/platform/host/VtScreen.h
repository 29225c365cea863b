#pragma once
// A model of a terminal's screen for the renderer's tests: bytes in, cells,
// cursor and bells out. It follows what xterm, the Linux console, screen
// and tmux do with the sequences their terminfo entries hold (cursor
// address and moves, scroll region, index, erase, insert and delete,
// attributes and colours, cursor visibility, auto margins with the
// deferred wrap of xenl or without it), and keeps the sequences it does
// not know, so a test can tell a frame it cannot read from a wrong one.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct VtPen {
  int Fg = -1;  // -1: the terminal's default colour
  int Bg = -1;
  bool Bold = false;
  bool Blink = false;
  bool Reverse = false;
  bool Underline = false;
  friend bool operator==(const VtPen&, const VtPen&) = default;
};

struct VtCell {
  char32_t Char = U' ';
  VtPen Pen;
};

struct VtOptions {
  int Rows = 25;
  int Columns = 80;
  bool BackColourErase = true;  // erased cells take the pen's background
  bool EatsNewline = true;      // xenl: the wrap waits for the next character
};

class VtScreen {
 public:
  explicit VtScreen(VtOptions options = {});
  void Feed(std::string_view bytes);

  const VtCell& At(int y, int x) const { return cells_[Index(y, x)]; }  // 1-based
  int CursorY() const { return y_; }
  int CursorX() const { return x_; }
  bool CursorVisible() const { return visible_; }
  bool CursorBlinks() const { return blinks_; }
  int Bells() const { return bells_; }
  // Every escape sequence the model did not understand, as received.
  const std::vector<std::string>& Unknown() const { return unknown_; }
  // Times the whole screen or a region scrolled by a line fed in.
  int Scrolls() const { return scrolls_; }

 private:
  size_t Index(int y, int x) const {
    return static_cast<size_t>((y - 1) * options_.Columns + (x - 1));
  }
  void Print(char32_t c);
  void LineFeed();
  void ScrollUp(int top, int bottom, int lines);
  void ScrollDown(int top, int bottom, int lines);
  void Erase(int y, int x1, int x2);
  void Control(char c);
  void Escape(char c);
  void Csi(char final);
  void Sgr();
  int Param(size_t i, int fallback) const;

  VtOptions options_;
  std::vector<VtCell> cells_;
  VtPen pen_;
  int y_ = 1;
  int x_ = 1;
  bool wrapPending_ = false;
  bool autoWrap_ = true;
  int top_ = 1;
  int bottom_ = 0;
  bool visible_ = true;
  bool blinks_ = false;
  int bells_ = 0;
  int scrolls_ = 0;
  int savedY_ = 1;
  int savedX_ = 1;
  VtPen savedPen_;

  enum class State { Ground, Escape, EscapeCharset, Csi, Osc, OscEscape };
  State state_ = State::Ground;
  std::string sequence_;  // the escape sequence so far
  std::string params_;
  std::vector<int> values_;
  char32_t utf8_ = 0;
  int utf8Left_ = 0;
  std::vector<std::string> unknown_;
};

}  // namespace testsupport
