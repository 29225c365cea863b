#pragma once
// Single-file Xmodem transfers between a file and the engine, as the
// terminal's Xmodem upload and download commands run them: the transfer
// buffer of transfer/TransferBuffer.h, the file read or written in whole
// buffers, the last block of a send filled with 0 bytes, every accepted block
// of a reception kept. A reception writes beside the file it names and
// replaces that file's content only when it succeeds; a failed one leaves
// the file, and a symlink and its target, as they were.
#include <cstdint>
#include <string>

#include "transfer/XferTypes.h"

namespace xfertool {

struct XferOutcome {
  XferResult Result = XferFailed;  // the operation that ended the transfer
  bool Done = false;               // the whole file went across
  uint32_t Bytes = 0;              // data bytes acknowledged (send) or accepted (receive)
  std::string Problem;             // a local failure, if one ended it
  std::string Note;                // how an unusual but complete end came about
};

// Sends the file in blocks of blockSize (128 or 1024) bytes and ends with
// XmSendEnd.
XferOutcome SendFileXmodem(uint16_t port, const std::string& path, uint16_t blockSize);

// Receives into the file, asking for CRC ('C') or checksums (NAK). Only a
// regular file, or a name that does not exist yet, is received into.
XferOutcome ReceiveFileXmodem(uint16_t port, const std::string& path, uint8_t start);

}  // namespace xfertool
