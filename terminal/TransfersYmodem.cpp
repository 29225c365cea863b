#include "terminal/TransfersYmodem.h"

#include <string>

#include "terminal/MessageBox.h"
#include "terminal/TransferOutcome.h"
#include "terminal/TransferScreen.h"
#include "transfer/TransferBuffer.h"
#include "transfer/Ymodem.h"

namespace {

// The engine takes its own buffer; without even 1024 bytes it would do
// nothing at all, which the user is told.
bool BufferObtainable() { return TransferBufferSize() > 0; }

// The transfer screen and the hooks around one batch; once the window is
// gone, the message box tells how the batch ended (what went, or what
// stopped it). batch returns the engine's answer; noMatch, when sending, is
// the text for a specification that matched nothing.
template <typename Batch>
void RunBatch(bool sending, Batch batch, const std::string& noMatch = {}) {
  const uint16_t port = ActivePort();
  std::string outcome;
  {
    TransferScreen screen;
    InstallHooks(port);
    if (!BufferObtainable()) return screen.Fail(NoBufferMessage);
    BatchReports reports(port);
    const bool done = batch(port);
    outcome = sending && !done && reports.Named() == 0 && reports.Files().empty()
                  ? noMatch
                  : BatchOutcome(sending, done, reports);
  }
  ShowMessage(outcome);
}

}  // namespace

void DownloadYmodem() {
  RunBatch(false, [](uint16_t port) { return YmReceiveFiles(port); });
}

void UploadYmodem() {
  std::string answer;
  if (!PromptFor("_File Spec to Send, Esc to EXIT", answer)) return;
  RunBatch(true, [&answer](uint16_t port) { return YmSendFiles(port, answer); },
           "No file matches " + answer);
}
