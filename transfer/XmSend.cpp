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

bool EndsUnconfirmed[XferPortCount];
bool& EndUnconfirmed(uint16_t port) { return EndsUnconfirmed[port - XferFirstPort]; }

// The receiver cancelled: no CAN is sent back.
XferResult ReceiverCancelled(uint16_t port, XferChannel& c) {
  c.SendRestart = true;
  ReportProgress(port, c);
  return XferAborted;
}

// Lets the block just queued leave and its answer come, or the time for it
// pass (the deadline its answer wait had), before a cancel goes out behind
// it. Neither the abort watch nor the answer changes anything: the send is
// being cancelled either way.
void LetBlockLand(uint16_t port, ClockTime deadline) {
  const int16_t p = ComPortOf(port);
  auto sending = [p] {
    const ComBacklog backlog = ComPending(p);
    return backlog.Queued > 0 || backlog.Sending;
  };
  while (sending() && ClockBefore(deadline)) {
  }
  uint8_t answer = 0;
  while (ClockBefore(deadline) && !ComGetChar(p, answer)) {
  }
}

}  // namespace

XferResult XmSendBlock(uint16_t port, const uint8_t* data) { return XmSendPiece(port, data, false); }

XferResult XmSendLastWord(uint16_t port, const uint8_t* data) { return XmSendPiece(port, data, true); }

XferResult XmSendPiece(uint16_t port, const uint8_t* data, bool silenceEnds) {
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
  bool inFlight = false;  // the abort cut the wait for the last attempt's answer
  ClockTime answerBy = 0;  // when that wait would have ended
  bool silentBefore = false;  // the attempt before drew nothing at all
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
    if (XmPollAbort(port)) {
      // A block whose answer wait the abort cut short is still on its way:
      // a receiver that takes it whole acknowledges it and throws away what
      // came behind it, CANs included, so they go once it has answered.
      if (inFlight) LetBlockLand(port, answerBy);
      XmCancel(port);
      return XferAborted;
    }
    if (!purged && XmPurge(port).CanPair) return ReceiverCancelled(port, c);
    purged = false;
    QueueBlock(port, c, header, data + offset);

    uint8_t answer = 0;
    answerBy = ClockAfter(BlockAnswerUnits);
    bool got = XmTimedGet(port, BlockAnswerUnits, answer);
    inFlight = !got && XmAbortHeard(port);
    if (inFlight) continue;  // no failure of the block: the cancel follows
    if (!got) {
      // The receiver answers only once its own purge has passed, at a change
      // of the clock's step, which can be the very change that ends this
      // wait. An ACK that comes alone in the purge before the next attempt
      // is that answer: the receiver has the block. Discarded, the block
      // would go again as a repeat, and after ten more failures the
      // fall-back would send pieces of data the receiver already holds
      // under numbers it takes for new data.
      // A CAN alone there is the late answer too, and two in a row are a
      // cancel wherever they come.
      const PurgeSeen seen = XmPurge(port);
      if (seen.CanPair) return ReceiverCancelled(port, c);
      got = seen.LoneByte(ACK) || seen.LoneByte(CAN);
      if (got) answer = seen.First;
      purged = true;
      // A receiver that has all it needs and says nothing at all, to this
      // attempt and the one before, has ended; sending on would only keep
      // the user waiting. One silent attempt is not enough: a receiver
      // answers a damaged block only after two purges of its own, which can
      // end just after this wait and purge, and its answer can be lost.
      if (!got && silenceEnds && seen.Count == 0 && !XmAbortHeard(port)) {
        if (silentBefore) {
          ++c.BlockNo;
          ReportProgress(port, c);
          return XferOk;
        }
        silentBefore = true;
        continue;  // sent again, no error counted
      }
    }
    silentBefore = false;
    if (got && answer == ACK) {
      ++c.BlockNo;
      remaining = static_cast<uint16_t>(remaining - c.BlockSize);
      offset = static_cast<uint16_t>(offset + c.BlockSize);
      ReportProgress(port, c);
      if (remaining == 0) return XferOk;
      continue;
    }
    if (got && answer == CAN) return ReceiverCancelled(port, c);
    // NAK, any other byte, or silence: resend the same block.
    ++c.Retries;
    ++c.Errors;
    ReportProgress(port, c);
  }
}

XferResult XmSendEnd(uint16_t port) {
  if (!XferPortValid(port)) return XferFailed;
  XferChannel& c = ChannelOf(port);
  EndUnconfirmed(port) = false;
  // No block went (an empty file): the EOT waits for the receiver's start
  // like any first block, and its end is then judged as any other's.
  if (c.SendRestart) {
    const XferResult r = XmAwaitStart(port);
    if (r != XferOk) return r;
    c.SendRestart = false;
  }
  c.Retries = 0;
  for (;;) {
    if (c.Retries > RetryLimit) {
      c.SendRestart = true;
      return XferFailed;
    }
    ComPutChar(ComPortOf(port), EOT);
    uint8_t answer = 0;
    if (XmTimedGet(port, EndAnswerUnits, answer)) {
      if (answer == ACK || answer == CAN) {
        c.SendRestart = true;
        ReportProgress(port, c);
        return answer == ACK ? XferOk : XferAborted;
      }
    } else if (XmAbortHeard(port)) {
      XmPollAbort(port);
      XmCancel(port);
      return XferAborted;
    } else {
      // A receiver that answered every block and then says nothing at all
      // to the end has ended: its last answer was lost (a receiver bound
      // to a tty throws its unread output away at exit). Sending EOT on
      // would only keep the user waiting, and it signalled no failure; but
      // the end was not confirmed, and the caller can tell.
      c.SendRestart = true;
      EndUnconfirmed(port) = true;
      ReportProgress(port, c);
      return XferOk;
    }
    ++c.Retries;
    ++c.Errors;
    ReportProgress(port, c);
  }
}

bool XmEndUnconfirmed(uint16_t port) { return XferPortValid(port) && EndUnconfirmed(port); }
