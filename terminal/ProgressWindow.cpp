#include "terminal/ProgressWindow.h"

#include <string>

#include "platform/ui/UiKit.h"
#include "platform/ui/UiWindows.h"

namespace {

constexpr int ValueColumn = 36;
constexpr size_t ValueWidth = 19;  // columns 36 to 54, inside the frame
constexpr int NameRow = 9, BlockRow = 11, RetriesRow = 12, ErrorsRow = 13;
constexpr char CutMark[] = "...";

// A value padded to the field, so a shorter number never leaves digits of a
// longer one standing.
std::string Field(std::string text) {
  text.resize(ValueWidth, ' ');
  return text;
}

}  // namespace

void OpenProgressWindow() {
  WinOpenGrowing(21, 8, 55, 15, 0, 2, 1);
  ScrWriteText(26, NameRow, "FileName:");
  ScrWriteText(28, BlockRow, "Blocks:");
  ScrWriteText(28, RetriesRow, "Errors:");
  ScrWriteText(22, ErrorsRow, "Total Errors:");
}

void ShowFileName(uint16_t, std::string name) {
  // A name wider than the field shows its end, marked as cut, inside the
  // frame.
  if (name.size() > ValueWidth) {
    name = CutMark + name.substr(name.size() - (ValueWidth - (sizeof CutMark - 1)));
  }
  ScrWriteText(ValueColumn, NameRow, Field(name));
}

void ShowProgress(uint16_t, uint16_t block, uint16_t retries, uint16_t errors) {
  ScrWriteText(ValueColumn, BlockRow, Field(NumText(static_cast<uint16_t>(block + 1))));
  ScrWriteText(ValueColumn, RetriesRow, Field(NumText(retries)));
  ScrWriteText(ValueColumn, ErrorsRow, Field(NumText(errors)));
}
