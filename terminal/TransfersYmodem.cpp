// The Ymodem commands: a batch download into the current directory, and an
// upload of every file a specification names.
#include <string>

#include "platform/dos/Heap.h"
#include "terminal/Menus.h"
#include "terminal/Settings.h"
#include "terminal/TransferScreen.h"
#include "terminal/Transfers.h"
#include "transfer/Ymodem.h"

namespace {

// The engine takes its own buffer; without even 1024 bytes it would do
// nothing at all, which the user is told.
bool BufferObtainable() { return MaxAvail() >= TransferBufferStep; }

}  // namespace

namespace {

// The transfer screen and the hooks around one batch; the engine reports
// its own failures through the window's counts.
template <typename Batch>
void RunBatch(Batch batch) {
  const uint16_t port = static_cast<uint16_t>(PortSettings.port);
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

bool TransferCommandYmodem(int16_t code) {
  if (code == pick::DownloadYmodem) {
    DownloadYmodem();
    return true;
  }
  if (code == pick::UploadYmodem) {
    UploadYmodem();
    return true;
  }
  return false;
}
