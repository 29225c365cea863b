#include <gtest/gtest.h>

#include <string>

#include "platform/console/Screen.h"

namespace {

// Every cell of a page tells where it started: row r, column c hold the
// character 'A' + r - 1 and the attribute c.
pc::ScreenPage Numbered() {
  pc::ScreenPage page;
  for (int y = 1; y <= pc::ScreenRows; ++y) {
    for (int x = 1; x <= pc::ScreenColumns; ++x) {
      page.At(x, y) = pc::Cell{static_cast<uint8_t>('A' + y - 1), static_cast<uint8_t>(x)};
    }
  }
  return page;
}

// The row a cell of the moved page must have come from (its own row when
// the move leaves it alone), worked out one cell at a time.
int ExpectedSource(int x, int y, int x1, int x2, int from, int to, int count) {
  if (x < x1 || x > x2 || y < to || y >= to + count) return y;
  return from + (y - to);
}

TEST(ScreenTest, MoveRowsCopiesEveryRowOnceWhateverTheOverlap) {
  struct Case {
    const char* name;
    int x1, x2, from, to, count;
  };
  const Case cases[] = {
      {"full width up by one (a scroll)", 1, 80, 2, 1, 23},
      {"full width down by one", 1, 80, 1, 2, 23},
      {"full width up by several", 1, 80, 5, 1, 20},
      {"full width down by several, overlapping", 1, 80, 3, 7, 15},
      {"full width to the last row", 1, 80, 1, 25, 1},
      {"part of the width up", 10, 14, 6, 5, 1},
      {"part of the width down, overlapping", 3, 70, 4, 5, 19},
      {"part of the width up by several, overlapping", 2, 79, 8, 3, 17},
      {"one column", 80, 80, 1, 2, 24},
      {"no rows", 1, 80, 2, 1, 0},
      {"onto itself", 1, 80, 4, 4, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::ScreenPage page = Numbered();
    pc::MoveRows(page, c.x1, c.x2, c.from, c.to, c.count);
    for (int y = 1; y <= pc::ScreenRows; ++y) {
      for (int x = 1; x <= pc::ScreenColumns; ++x) {
        const int source = ExpectedSource(x, y, c.x1, c.x2, c.from, c.to, c.count);
        const pc::Cell expected{static_cast<uint8_t>('A' + source - 1), static_cast<uint8_t>(x)};
        ASSERT_EQ(page.At(x, y), expected) << "column " << x << ", row " << y;
      }
    }
  }
}

}  // namespace
