// The Xmodem commands: the upload's block loop from the disk, the download
// through the engine's file reception into a DownloadFile.
#include "terminal/Transfers.h"

#include <cstring>
#include <string>

#include "platform/dos/DosFiles.h"
#include "terminal/DownloadFile.h"
#include "terminal/MessageBox.h"
#include "terminal/ProgressWindow.h"
#include "terminal/TransferOutcome.h"
#include "terminal/TransferScreen.h"
#include "transfer/Channel.h"
#include "transfer/TransferBuffer.h"
#include "transfer/XmReceiveFile.h"
#include "transfer/Xmodem.h"

uint16_t UploadBlockSize = ShortBlockSize;

namespace {

std::string Reason(uint16_t code) { return pc::DosErrorText(code); }

}  // namespace

void DownloadXmodem() {
  std::string answer;
  if (!PromptFor("_File Name to Get, Esc to EXIT", answer)) return;
  const uint16_t port = ActivePort();
  std::string problem;
  XmFileReceived received;
  {
    // This block ends before the message is shown, so the window is gone and the cursor is back by
    // then.
    TransferScreen screen;
    InstallHooks(port);
    TransferBuffer buffer;
    if (!buffer.Data) return screen.Fail(NoBufferMessage);
    ShowFileName(port, answer);
    DownloadFile file(answer);
    if (!file.Created()) XferForceAbort(port);  // the first prompt cancels
    received = XmReceiveFile(port, buffer, CrcRequest, file.Created() ? &file : nullptr);
    problem = file.Finish(received.Complete);
  }
  // A local problem from the file outranks the line's result.
  ShowMessage(!problem.empty() ? problem
                               : XmodemOutcome(false, answer, received.Complete, received.Result,
                                               received.Kept));
}

void UploadXmodem() {
  const uint16_t port = ActivePort();
  InstallHooks(port);
  // The engine's block length and UploadBlockSize must be set as a pair: SendFileXmodem steps
  // through the buffer by the latter. The hooks too must be in place before it, as it installs
  // none.
  XferSetLongBlocks(port, false);
  UploadBlockSize = ShortBlockSize;
  SendFileXmodem();
}

void UploadXmodem1K() {
  const uint16_t port = ActivePort();
  InstallHooks(port);
  XferSetLongBlocks(port, true);
  UploadBlockSize = LongBlockSize;
  SendFileXmodem();
}

void SendFileXmodem() {
  std::string answer;
  if (!PromptFor("_File Spec to Send, Esc to EXIT", answer)) return;
  const uint16_t port = ActivePort();
  const uint16_t b = UploadBlockSize;
  std::string problem;
  {
    TransferScreen screen;
    TransferBuffer buffer;
    if (!buffer.Data) return screen.Fail(NoBufferMessage);
    const uint16_t s = buffer.Size;
    FileRec file;
    Assign(file, answer);
    ShowFileName(port, answer);
    {
      pc::IoCheckingScope unchecked(false);
      // FileMode is global and read by Reset, so it is put back at once and later opens keep their
      // own mode.
      const uint8_t mode = FileMode;
      FileMode = FileModeReadOnly;
      Reset(file, 1);
      FileMode = mode;
      if (const uint16_t error = IOResult()) {
        // Nothing goes out: an EOT alone would give the remote an empty file
        // that it takes for a success.
        return screen.Fail("Cannot open " + answer + ": " + Reason(error));
      }
    }
    XferResult result = XferOk;
    // Starts above zero only to enter the loop; an empty file sends no block, just the end.
    uint32_t got = 1;
    uint32_t total = 0;
    while (got > 0 && result == XferOk) {
      // Clearing before each read pads the last block with zeros instead of old data. A 300-byte
      // file in 128-byte blocks goes out as 128, 128, and 44 with 84 zeros.
      std::memset(buffer.Data, 0, s);
      {
        pc::IoCheckingScope unchecked(false);
        BlockRead(file, buffer.Data, s, &got);
        if (const uint16_t error = IOResult()) {
          // A read that fails must not end in an EOT that passes for success.
          problem = "Cannot read " + answer + ": " + Reason(error);
          XferForceAbort(port);
          // This call lets the engine act on the forced abort. The problem text is already set, so
          // the user sees the read error and not the abort.
          result = XmSendBlock(port, buffer.Data);
          break;
        }
      }
      total += got;
      uint32_t left = got;
      const uint8_t* p = buffer.Data;
      while (left > 0 && result == XferOk) {
        result = XmSendBlock(port, p);
        left = left > b ? left - b : 0;
        p += b;
      }
      // A short read means the end of the file. If the size is an exact multiple of the buffer,
      // one more read returns 0 and ends the loop.
      if (got < s) got = 0;
    }
    if (result == XferOk) result = XmSendEnd(port);
    if (problem.empty()) {
      // The total counts bytes read from the file, without the padding.
      problem = XmodemOutcome(true, answer, result == XferOk, result, total, XmEndUnconfirmed(port));
    }
    // With checking off and the result fetched, a failed close neither stops the program nor turns
    // up at a later check.
    pc::IoCheckingScope unchecked(false);
    Close(file);
    (void)IOResult();
  }
  ShowMessage(problem);
}
