/*
 * Feeds a byte stream through a small state machine that separates printable characters, controls
 * and escape sequences, and applies each to a grid of cells. Printed text goes through Print,
 * which shares the cursor, pen and scroll region with the handlers for controls and sequences.
 * Parser state lives in members, so a sequence or a UTF-8 character may be split between two Feed
 * calls. Sequences with no handler are kept in unknown_ and otherwise change nothing on the
 * screen.
 */
#include "tests/platform/host/VtScreen.h"

#include <algorithm>

namespace testsupport {

VtScreen::VtScreen(VtOptions options)
    : options_(options), cells_(static_cast<size_t>(options.Rows * options.Columns)) {
  // The scroll region starts as the whole screen; LineFeed compares the cursor with this row, so
  // it must be set before any byte is fed.
  bottom_ = options_.Rows;
}

void VtScreen::Feed(std::string_view bytes) {
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::Ground:
        // Continuation bytes add six bits each: E2 82 AC gives 2, then 0x82, then U+20AC, printed
        // when the count reaches zero.
        if (utf8Left_ > 0) {
          if ((b & 0xC0) == 0x80) {
            utf8_ = (utf8_ << 6) | (b & 0x3F);
            if (--utf8Left_ == 0) Print(utf8_);
            continue;
          }
          // A character cut short shows as one replacement mark, and the byte that broke it is
          // then handled afresh below, so an ESC there still starts a sequence.
          utf8Left_ = 0;
          Print(U'\uFFFD');
        }
        if (b == 0x1B) {
          state_ = State::Escape;
          sequence_ = "\x1b";
        } else if (b < 0x20 || b == 0x7F) {
          Control(ch);
        } else if (b < 0x80) {
          Print(b);
        } else if ((b & 0xE0) == 0xC0) {
          utf8_ = b & 0x1F;
          utf8Left_ = 1;
        } else if ((b & 0xF0) == 0xE0) {
          utf8_ = b & 0x0F;
          utf8Left_ = 2;
        } else if ((b & 0xF8) == 0xF0) {
          utf8_ = b & 0x07;
          utf8Left_ = 3;
        } else {
          Print(U'\uFFFD');
        }
        break;
      case State::Escape:
        sequence_ += ch;
        if (ch == '[') {
          state_ = State::Csi;
          params_.clear();
        } else if (ch == ']') {
          state_ = State::Osc;
        } else if (ch == '(' || ch == ')') {
          state_ = State::EscapeCharset;
        } else {
          state_ = State::Ground;
          Escape(ch);
        }
        break;
      case State::EscapeCharset:
        state_ = State::Ground;  // a character set: every glyph here is Unicode
        break;
      case State::Csi:
        sequence_ += ch;
        // The first byte from 0x40 to 0x7E ends the sequence; everything before it, private marks
        // and intermediates included, collects in params_ for Csi to sort out.
        if (b >= 0x40 && b <= 0x7E) {
          state_ = State::Ground;
          Csi(ch);
        } else {
          params_ += ch;
        }
        break;
      case State::Osc:
        if (b == 0x07) state_ = State::Ground;
        if (b == 0x1B) state_ = State::OscEscape;
        break;
      case State::OscEscape:
        // The byte after ESC is swallowed whatever it is, normally the backslash of the string
        // terminator.
        state_ = State::Ground;
        break;
    }
  }
}

void VtScreen::Print(char32_t c) {
  // With 80 columns, the 80th character leaves the cursor at column 80 with the wrap pending; the
  // 81st first moves to column 1 of the next line. A carriage return in between cancels the wrap,
  // so a full line followed by CR LF advances one line, not two.
  if (wrapPending_) {
    wrapPending_ = false;
    x_ = 1;
    LineFeed();
  }
  VtCell& cell = cells_[Index(y_, x_)];
  cell.Char = c;
  cell.Pen = pen_;
  if (x_ < options_.Columns) {
    ++x_;
  } else if (autoWrap_) {
    if (options_.EatsNewline) {
      wrapPending_ = true;
    } else {
      x_ = 1;
      LineFeed();
    }
  }
}

void VtScreen::LineFeed() {
  // Only the region's last row scrolls. A cursor below the region moves down without scrolling and
  // stops at the last row of the screen.
  if (y_ == bottom_) {
    ScrollUp(top_, bottom_, 1);
  } else if (y_ < options_.Rows) {
    ++y_;
  }
}

void VtScreen::ScrollUp(int top, int bottom, int lines) {
  // Counted once per call, however many lines move; ScrollDown is not counted.
  ++scrolls_;
  for (int i = 0; i < lines; ++i) {
    for (int y = top; y < bottom; ++y) {
      std::copy_n(&cells_[Index(y + 1, 1)], options_.Columns, &cells_[Index(y, 1)]);
    }
    Erase(bottom, 1, options_.Columns);
  }
}

void VtScreen::ScrollDown(int top, int bottom, int lines) {
  for (int i = 0; i < lines; ++i) {
    // Works from the bottom up so that each row is copied before it is overwritten; ScrollUp needs
    // the opposite order.
    for (int y = bottom; y > top; --y) {
      std::copy_n(&cells_[Index(y - 1, 1)], options_.Columns, &cells_[Index(y, 1)]);
    }
    Erase(top, 1, options_.Columns);
  }
}

void VtScreen::Erase(int y, int x1, int x2) {
  VtCell blank;
  if (options_.BackColourErase) blank.Pen.Bg = pen_.Bg;
  // Both ends are clamped to the row, so callers may pass a range that runs past the right edge.
  for (int x = std::max(x1, 1); x <= std::min(x2, options_.Columns); ++x) cells_[Index(y, x)] = blank;
}

void VtScreen::Control(char c) {
  switch (c) {
    case '\r':
      x_ = 1;
      wrapPending_ = false;
      break;
    case '\n':
      wrapPending_ = false;
      LineFeed();
      break;
    case '\b':
      if (x_ > 1) --x_;
      wrapPending_ = false;
      break;
    case '\a':
      ++bells_;
      break;
    case '\t':
      // Stops are at columns 9, 17, 25 and so on: column 1 goes to 9, column 9 to 17, and column
      // 80 of 80 stays there.
      x_ = std::min(options_.Columns, (x_ - 1) / 8 * 8 + 9);
      break;
    case 0x0E:
    case 0x0F:  // shift out / in: a character set, as above
      break;
    default:
      unknown_.push_back(std::string(1, c));
  }
}

void VtScreen::Escape(char c) {
  switch (c) {
    case '7':
      savedY_ = y_;
      savedX_ = x_;
      savedPen_ = pen_;
      break;
    case '8':
      y_ = savedY_;
      x_ = savedX_;
      pen_ = savedPen_;
      wrapPending_ = false;
      break;
    case 'D':
      LineFeed();
      break;
    case 'M':
      if (y_ == top_) {
        ScrollDown(top_, bottom_, 1);
      } else if (y_ > 1) {
        --y_;
      }
      break;
    case '=':
    case '>':
      break;
    default:
      unknown_.push_back(sequence_);
  }
}

int VtScreen::Param(size_t i, int fallback) const {
  // An omitted parameter (-1) and an explicit zero both take the fallback, so a cursor move by 0
  // moves by 1.
  return i < values_.size() && values_[i] > 0 ? values_[i] : fallback;
}

void VtScreen::Csi(char final) {
  const bool privateMode = !params_.empty() && params_[0] == '?';
  const bool intermediate = params_.find_first_of("!$ \"'") != std::string::npos;
  values_.clear();
  // -1 marks a parameter with no digits: "5;;7" gives 5, -1, 7. The push after the loop means
  // values_ holds at least one entry, which the direct reads of values_[0] rely on.
  int value = -1;
  for (const char p : params_) {
    if (p >= '0' && p <= '9') {
      value = (value < 0 ? 0 : value * 10) + (p - '0');
    } else if (p == ';') {
      values_.push_back(value);
      value = -1;
    }
  }
  values_.push_back(value);
  const int rows = options_.Rows;
  const int columns = options_.Columns;
  if (intermediate) {  // soft reset and the like: nothing a frame relies on
    if (final != 'p') unknown_.push_back(sequence_);
    return;
  }
  // Changing attributes or modes after filling the last column must not lose the deferred wrap;
  // the other finals handled below drop it.
  if (final != 'm' && final != 'h' && final != 'l') wrapPending_ = false;
  switch (final) {
    case 'H':
    case 'f':
      y_ = std::clamp(Param(0, 1), 1, rows);
      x_ = std::clamp(Param(1, 1), 1, columns);
      wrapPending_ = false;
      break;
    case 'd':
      y_ = std::clamp(Param(0, 1), 1, rows);
      break;
    case 'G':
    case '`':
      x_ = std::clamp(Param(0, 1), 1, columns);
      break;
    case 'A':
      y_ = std::max(y_ - Param(0, 1), 1);
      break;
    case 'B':
      y_ = std::min(y_ + Param(0, 1), rows);
      break;
    case 'C':
      x_ = std::min(x_ + Param(0, 1), columns);
      break;
    case 'D':
      x_ = std::max(x_ - Param(0, 1), 1);
      break;
    case 'r':
      top_ = std::clamp(Param(0, 1), 1, rows);
      // top_ is clamped first, so the bounds here are in order and the region has at least one
      // row. Without parameters the region is the whole screen again.
      bottom_ = std::clamp(Param(1, rows), top_, rows);
      y_ = x_ = 1;
      break;
    case 'S':
      ScrollUp(top_, bottom_, Param(0, 1));
      break;
    case 'T':
      ScrollDown(top_, bottom_, Param(0, 1));
      break;
    case 'J': {
      const int how = std::max(values_[0], 0);
      if (how == 0) {
        Erase(y_, x_, columns);
        for (int y = y_ + 1; y <= rows; ++y) Erase(y, 1, columns);
      } else if (how == 1) {
        for (int y = 1; y < y_; ++y) Erase(y, 1, columns);
        Erase(y_, 1, x_);
      } else {
        for (int y = 1; y <= rows; ++y) Erase(y, 1, columns);
      }
      break;
    }
    case 'K': {
      const int how = std::max(values_[0], 0);
      if (how == 0) Erase(y_, x_, columns);
      if (how == 1) Erase(y_, 1, x_);
      if (how == 2) Erase(y_, 1, columns);
      break;
    }
    case 'X':
      Erase(y_, x_, x_ + Param(0, 1) - 1);
      break;
    case 'L':
      if (y_ >= top_ && y_ <= bottom_) ScrollDown(y_, bottom_, Param(0, 1));
      break;
    case 'M':
      if (y_ >= top_ && y_ <= bottom_) ScrollUp(y_, bottom_, Param(0, 1));
      break;
    case 'P':
    case '@': {
      // Limited to the cells from the cursor to the right edge, which keeps the copies below
      // inside the row.
      const int n = std::min(Param(0, 1), columns - x_ + 1);
      VtCell* row = &cells_[Index(y_, 1)];
      if (final == 'P') {
        // At column 78 of 80 with n = 1, columns 79 and 80 move to 78 and 79, and column 80 is
        // blanked.
        std::copy(row + x_ - 1 + n, row + columns, row + x_ - 1);
        Erase(y_, columns - n + 1, columns);
      } else {
        // Copied from the end because the cells move right over their own source.
        std::copy_backward(row + x_ - 1, row + columns - n, row + columns);
        Erase(y_, x_, x_ + n - 1);
      }
      break;
    }
    case 'm':
      Sgr();
      break;
    case 'h':
    case 'l': {
      const bool on = final == 'h';
      for (const int v : values_) {
        if (privateMode && v == 25) visible_ = on;
        if (privateMode && v == 12) blinks_ = on;
        if (privateMode && v == 7) autoWrap_ = on;
        if (privateMode && v == 1049 && on) {
          for (int y = 1; y <= rows; ++y) Erase(y, 1, columns);
        }
      }
      break;
    }
    case 'c':  // the Linux console's cursor size
      if (privateMode) blinks_ = Param(0, 0) == 8;
      break;
    case 't':  // window title stack
      break;
    default:
      unknown_.push_back(sequence_);
  }
}

void VtScreen::Sgr() {
  for (size_t i = 0; i < values_.size(); ++i) {
    // Here an omitted parameter means 0, so a bare "m" resets the pen.
    const int v = std::max(values_[i], 0);
    if (v == 0) {
      pen_ = VtPen{};
    } else if (v == 1) {
      pen_.Bold = true;
    } else if (v == 5) {
      pen_.Blink = true;
    } else if (v == 4) {
      pen_.Underline = true;
    } else if (v == 24) {
      pen_.Underline = false;
    } else if (v == 7) {
      pen_.Reverse = true;
    } else if (v == 22) {
      pen_.Bold = false;
    } else if (v == 25) {
      pen_.Blink = false;
    } else if (v == 27) {
      pen_.Reverse = false;
    } else if (v >= 30 && v <= 37) {
      pen_.Fg = v - 30;
    } else if (v == 39) {
      pen_.Fg = -1;
    } else if (v >= 40 && v <= 47) {
      pen_.Bg = v - 40;
    } else if (v == 49) {
      pen_.Bg = -1;
    } else if (v >= 90 && v <= 97) {
      // Bright colours follow the first eight: 90 becomes 8 and 97 becomes 15.
      pen_.Fg = v - 90 + 8;
    } else if (v >= 100 && v <= 107) {
      pen_.Bg = v - 100 + 8;
    } else if ((v == 38 || v == 48) && i + 2 < values_.size() && values_[i + 1] == 5) {
      (v == 38 ? pen_.Fg : pen_.Bg) = values_[i + 2];
      // Skips the two arguments already used; otherwise 38;5;7 would also turn on blink and
      // reverse.
      i += 2;
    } else if (v != 2) {
      unknown_.push_back(sequence_);
    }
  }
}

}  // namespace testsupport
