/*
 * Both commands hand RunBatch a direction and a call into the Ymodem engine; the upload asks for
 * its specification first, and ESC there starts nothing.
 */
#include "terminal/TransfersYmodem.h"

#include <string>

#include "terminal/BatchRun.h"
#include "terminal/TransferScreen.h"
#include "transfer/Ymodem.h"

void DownloadYmodem() {
  RunBatch(false, [](uint16_t port) { return YmReceiveFiles(port); });
}

void UploadYmodem() {
  std::string answer;
  if (!PromptFor("_File Spec to Send, Esc to EXIT", answer)) return;
  RunBatch(true, [&answer](uint16_t port) { return YmSendFiles(port, answer); },
           "No file matches " + answer);
}
