#include "terminal/TransfersZmodem.h"

#include <string>

#include "platform/host/ZmodemStart.h"
#include "terminal/BatchRun.h"
#include "terminal/TransferScreen.h"
#include "transfer/Zmodem.h"

namespace {

// The start of a hex header, up to the first digit of its frame type; the
// second digit tells a sender (ZRQINIT, '0') from a receiver (ZRINIT, '1').
constexpr char StartPrefix[] = "**\x18" "B0";
constexpr size_t StartPrefixLength = sizeof StartPrefix - 1;
static_assert(ZmSenderStarts[StartPrefixLength] == '0' && ZmReceiverStarts[StartPrefixLength] == '1');

size_t matched = 0;

}  // namespace

void WatchForZmodem(uint8_t b) {
  if (!pc::ZmodemAutoStart()) return;
  if (matched == StartPrefixLength) {
    matched = 0;
    if (b == '0') DownloadZmodem();
    if (b == '1') UploadZmodem();
    return;
  }
  if (b == static_cast<uint8_t>(StartPrefix[matched])) {
    ++matched;
  } else if (b != '*' || matched != 2) {  // a third '*' keeps the two before it
    matched = b == '*' ? 1 : 0;
  }
}

void DownloadZmodem() {
  RunBatch(false, [](uint16_t port) { return ZmReceiveFiles(port); });
}

void UploadZmodem() {
  std::string answer;
  if (!PromptFor("_File Spec to Send, Esc to EXIT", answer)) {
    ZmSendCancel(ActivePort());  // the far end's rz would wait on for a while
    return;
  }
  RunBatch(true, [&answer](uint16_t port) { return ZmSendBatch(port, {answer}); },
           "No file matches " + answer);
}
