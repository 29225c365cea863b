#include "terminal/ProgressWindow.h"

#include <string>
#include <utility>

#include "platform/ui/UiKit.h"
#include "platform/ui/UiWindows.h"
#include "transfer/Xmodem.h"

namespace {

constexpr int ValueColumn = 36;
constexpr size_t ValueWidth = 19;  // columns 36 to 54, inside the frame
constexpr int NameRow = 9, BlockRow = 11, RetriesRow = 12, ErrorsRow = 13, StatusRow = 14;
constexpr int StatusColumn = 23;
constexpr size_t StatusWidth = 31;  // columns 23 to 53
constexpr char CancelSeen[] = "ESC: ending the transfer";
constexpr char LoneEotWaiting[] = "Sender ended once; ESC keeps";
constexpr char CutMark[] = "...";

// A value padded to the field, so a shorter number never leaves digits of a
// longer one standing.
std::string Padded(std::string text, size_t width) {
  if (text.size() >= width) return text.substr(0, width);
  text.append(width - text.size(), ' ');
  return text;
}

std::string Field(std::string text) { return Padded(std::move(text), ValueWidth); }

void Status(std::string text) { ScrWriteText(StatusColumn, StatusRow, Padded(std::move(text), StatusWidth)); }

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

void ShowProgress(uint16_t port, uint16_t block, uint16_t retries, uint16_t errors) {
  ScrWriteText(ValueColumn, BlockRow, Field(NumText(static_cast<uint16_t>(block + 1))));
  ScrWriteText(ValueColumn, RetriesRow, Field(NumText(retries)));
  ScrWriteText(ValueColumn, ErrorsRow, Field(NumText(errors)));
  // A sender that sent one EOT and fell silent has sent everything; the
  // user sees that ESC now keeps the file.
  if (XmOneEotPending(port)) Status(LoneEotWaiting);
}

void ShowCancelSeen() { Status(CancelSeen); }
