#include "terminal/TransfersYmodem.h"

#include <string>

#include "terminal/TransferScreen.h"
#include "transfer/TransferBuffer.h"
#include "transfer/Ymodem.h"

namespace {

// The engine takes its own buffer; without even 1024 bytes it would do
// nothing at all, which the user is told.
bool BufferObtainable() { return TransferBufferSize() > 0; }

// The transfer screen and the hooks around one batch; the engine reports
// its own failures through the window's counts.
template <typename Batch>
void RunBatch(Batch batch) {
  const uint16_t port = ActivePort();
  TransferScreen screen;
  InstallHooks(port);
  if (!BufferObtainable()) return screen.Fail(NoBufferMessage);
  batch(port);
}

}  // namespace

void DownloadYmodem() {
  RunBatch([](uint16_t port) { YmReceiveFiles(port); });
}

void UploadYmodem() {
  std::string answer;
  if (!PromptFor("_File Spec to Send, Esc to EXIT", answer)) return;
  RunBatch([&answer](uint16_t port) { YmSendFiles(port, answer); });
}
