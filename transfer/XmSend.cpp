// The sending half: one piece of data as one block (or, after the fall-back,
// as eight 128-byte blocks), and the end of transmission.
#include "serial/Clock.h"
#include "serial/Com.h"
#include "transfer/private/ChannelTable.h"
#include "transfer/Check.h"
#include "transfer/private/XmInternal.h"
#include "transfer/Xmodem.h"

namespace {

void ReportProgress(uint16_t port, const XferChannel& c) {
  c.ProgressFn(port, c.BlockNo, c.Retries, c.Errors);
}

// Queues one block: header, number, complement, data, check. The data goes
// into the transmit ring in one call before its check is worked out, so the
// check is computed while the transmitter is already sending.
void QueueBlock(uint16_t port, XferChannel& c, uint8_t header, const uint8_t* data) {
  const int16_t p = ComPortOf(port);
  ComPutChar(p, header);
  c.SentNumber = static_cast<uint8_t>(c.BlockNo);
  ComPutChar(p, static_cast<uint8_t>(c.SentNumber));
  ComPutChar(p, static_cast<uint8_t>(0xFF - c.SentNumber));
  c.Crc = 0;
  c.Sum = 0;
  ComPutBlock(p, data, static_cast<int16_t>(c.BlockSize));
  if (c.CrcMode) {
    for (uint16_t i = 0; i < c.BlockSize; ++i) c.Crc = CrcStep(data[i], c.Crc);
    c.Crc = CrcStep(0, CrcStep(0, c.Crc));
    ComPutChar(p, static_cast<uint8_t>(c.Crc >> 8));
    ComPutChar(p, static_cast<uint8_t>(c.Crc));
  } else {
    for (uint16_t i = 0; i < c.BlockSize; ++i) c.Sum = SumStep(data[i], c.Sum);
    ComPutChar(p, c.Sum);
  }
}

}  // namespace

XferResult XmSendBlock(uint16_t port, const uint8_t* data) {
  if (!XferPortValid(port)) return XferFailed;
  XferChannel& c = ChannelOf(port);
  if (c.SendRestart) {
    const XferResult r = XmAwaitStart(port);
    if (r != XferOk) return r;
  }
  c.SendRestart = false;
  c.Retries = 0;

  uint16_t offset = 0;
  uint16_t remaining = 0;
  uint8_t header = 0;
  if (c.LongBlocks) {
    c.BlockSize = LongBlockSize;
    header = STX;
  } else {
    c.BlockSize = ShortBlockSize;
    header = SOH;
  }
  remaining = c.BlockSize;

  // The line was purged just now, after an attempt the wait saw no answer to.
  bool purged = false;
  for (;;) {
    // The fall-back: the same 1024 bytes go on as eight 128-byte pieces,
    // which share a fresh retry budget.
    if (c.Retries > RetryLimit && c.LongBlocks && c.BlockSize == LongBlockSize) {
      c.BlockSize = ShortBlockSize;
      header = SOH;
      c.Retries = 0;
    }
    if (c.Retries > RetryLimit) {
      XmCancel(port);
      return XferTooManyErrors;
    }
    c.Aborted = c.AbortFn();
    if (c.Aborted) {
      XmCancel(port);
      return XferAborted;
    }
    if (!purged) ComPurge(ComPortOf(port));
    purged = false;
    QueueBlock(port, c, header, data + offset);

    uint8_t answer = 0;
    bool got = ComTimedGet(ComPortOf(port), BlockAnswerUnits, answer);
    if (!got) {
      // The receiver answers only once its own purge has passed, at a change
      // of the clock's step, which can be the very change that ends this
      // wait. An ACK that comes alone in the purge before the next attempt
      // is that answer: the receiver has the block. Discarded, the block
      // would go again as a repeat, and after ten more failures the
      // fall-back would send pieces of data the receiver already holds
      // under numbers it takes for new data.
      got = XmPurge(port).LoneByte(ACK);
      if (got) answer = ACK;
      purged = true;
    }
    if (got && answer == ACK) {
      ++c.BlockNo;
      remaining = static_cast<uint16_t>(remaining - c.BlockSize);
      offset = static_cast<uint16_t>(offset + c.BlockSize);
      ReportProgress(port, c);
      if (remaining == 0) return XferOk;
      continue;
    }
    if (got && answer == CAN) {
      c.SendRestart = true;  // no CAN is sent back
      ReportProgress(port, c);
      return XferAborted;
    }
    // NAK, any other byte, or silence: resend the same block.
    ++c.Retries;
    ++c.Errors;
    ReportProgress(port, c);
  }
}

XferResult XmSendEnd(uint16_t port) {
  if (!XferPortValid(port)) return XferFailed;
  XferChannel& c = ChannelOf(port);
  c.Retries = 0;
  for (;;) {
    if (c.Retries > RetryLimit) {
      c.SendRestart = true;
      return XferFailed;
    }
    ComPutChar(ComPortOf(port), EOT);
    uint8_t answer = 0;
    if (ComTimedGet(ComPortOf(port), EndAnswerUnits, answer)) {
      if (answer == ACK || answer == CAN) {
        c.SendRestart = true;
        ReportProgress(port, c);
        return answer == ACK ? XferOk : XferAborted;
      }
    }
    ++c.Retries;
    ++c.Errors;
    ReportProgress(port, c);
  }
}
