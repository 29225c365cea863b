#pragma once
// One Xmodem reception of a file through the transfer buffer: the loop of
// block receptions that the terminal's download command and the headless
// tool both run. The caller creates the file and closes or deletes it.
//
// How it works
// - The channel starts afresh, out of batch mode, before the first block,
//   and is left so after the last.
// - Blocks are received behind the bytes held in the buffer; when a whole
//   1024-byte block would no longer fit there, the next block goes into a
//   room of its own and the part that fits is copied behind the held bytes.
//   The buffer is written out whenever it is full, so every accepted byte
//   reaches the file in order, no block ever runs past the buffer's end, and
//   every write but the last is of the whole buffer.
// - A repeated block adds nothing. A write that fails makes the port's next
//   abort poll answer true (XferForceAbort): the engine then cancels the
//   exchange itself.
// - When the sender ends the transmission, the bytes still held are written
//   and the sink closed before the end is acknowledged (XmSetEndCheck): a
//   write that fails then (a full disk) cancels the exchange, so the sender
//   does not take the file for delivered.
#include <cstdint>

#include "transfer/TransferBuffer.h"
#include "transfer/XferTypes.h"

// Where the received bytes go, in order.
class XmFileSink {
 public:
  // False when the write failed.
  virtual bool Write(const uint8_t* data, uint32_t n) = 0;
  // All the data is written: makes it last (closes the file). False when
  // that failed.
  virtual bool Seal() { return true; }

 protected:
  ~XmFileSink() = default;
};

struct XmFileReceived {
  XferResult Result = XferFailed;  // the block operation's result that ended the reception
  uint32_t Kept = 0;               // data bytes of the accepted blocks
  bool Complete = false;           // XferEndOfTransmission came, the bytes held were written, the sink closed
};

// Receives into the buffer (which has at least 1024 bytes) asking with start
// ('C' for CRC, NAK for checksums). A null sink writes nothing and fails no
// write: the caller that could not create its file has forced the abort
// before.
XmFileReceived XmReceiveFile(uint16_t port, const TransferBuffer& buffer, uint8_t start,
                             XmFileSink* sink);
