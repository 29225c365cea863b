// The receiving half: prompt the sender, read and check one block, sort out
// repeats and blocks out of sequence.
//
// The answer to a block is not sent when the block is judged: it waits in
// the caller's Response and goes out at the next prompt, so the sender stays
// unacknowledged while the caller stores the block.
#include "serial/Clock.h"
#include "serial/Com.h"
#include "transfer/private/ChannelTable.h"
#include "transfer/Check.h"
#include "transfer/private/XmInternal.h"
#include "transfer/private/XmLongBlock.h"
#include "transfer/private/XmRepeatScan.h"
#include "transfer/Xmodem.h"

namespace {

// Where a reception stands with a single EOT.
enum class LoneEot : uint8_t {
  None,
  Pending,  // one EOT came after an acknowledged block; a second is awaited
  Ended,    // the reception ended on it
};
LoneEot LoneEots[XferPortCount];
LoneEot& LoneEnd(uint16_t port) { return LoneEots[port - XferFirstPort]; }

// What must hold before a reception's end is acknowledged.
struct EndCheck {
  XmEndCheck Fn = nullptr;
  void* Context = nullptr;
};
EndCheck EndChecks[XferPortCount];

// The caller's last work on the data (the file written and closed) is done
// before the sender hears that the data arrived: once it has its ACK, a
// failure can no longer be told to it. False: the exchange is cancelled.
bool EndHolds(uint16_t port) {
  const EndCheck& e = EndChecks[port - XferFirstPort];
  return e.Fn == nullptr || e.Fn(e.Context);
}

void ReportProgress(uint16_t port, const XferChannel& c) {
  c.ProgressFn(port, c.BlockNo, c.Retries, c.Errors);
}

// What the prompt loop saw.
enum class PromptOutcome : uint8_t {
  BlockHeader,  // SOH or STX: BlockSize is set, the block follows
  Finished,     // the call ends with the result given
};

// One call's counts of the prompt loop. The fruitless-prompt count lives for
// the whole call; the EOT and CAN counts start afresh at each block attempt.
struct PromptCounts {
  uint16_t Eot = 0;
  uint16_t Can = 0;
  uint16_t Fruitless = 0;
};

// Prompts until a block header arrives or the call has to end. `owed`: a
// block with the number expected came in this call but failed its check.
PromptOutcome AwaitBlock(uint16_t port, XferChannel& c, uint8_t& response, PromptCounts& n,
                         bool owed, XferResult& result) {
  const int16_t p = ComPortOf(port);
  n.Eot = 0;
  n.Can = 0;
  // After the NAK to a first EOT that came behind an acknowledged block, the
  // next wait goes without a prompt: the prompt would repeat that ACK, which
  // a sender takes for the answer to its second EOT (and then may throw that
  // EOT away unsent). The NAK itself asks for the second EOT.
  bool quiet = false;
  auto cancelAtTheEnd = [&] {
    XmCancel(port);
    response = CAN;
    LoneEnd(port) = LoneEot::None;
    result = XferAborted;
    return PromptOutcome::Finished;
  };
  auto endAfterOneEot = [&] {
    // One EOT came after the last block was acknowledged, and then
    // nothing: every block the sender sent has been accepted, so the
    // reception ends complete; the ACK tells a sender still there that
    // it is over.
    if (!EndHolds(port)) return cancelAtTheEnd();
    ComPutChar(p, ACK);
    response = EOT;
    c.RecvRestart = true;
    LoneEnd(port) = LoneEot::Ended;
    result = XferEndOfTransmission;
    return PromptOutcome::Finished;
  };
  for (;;) {
    if (XmPollAbort(port) && n.Eot > 0 && response == ACK) return endAfterOneEot();
    if (c.Aborted) {
      XmCancel(port);
      response = CAN;
      c.RecvRestart = true;
      result = XferAborted;
      return PromptOutcome::Finished;
    }
    if (!quiet) ComPutChar(p, response);
    uint8_t b = 0;
    const bool got = XmTimedGet(port, quiet ? LoneEotUnits : PromptUnits, b);
    if (!got && quiet && !XmAbortHeard(port)) return endAfterOneEot();
    quiet = false;
    if (got && b == SOH) {
      c.BlockSize = ShortBlockSize;
      return PromptOutcome::BlockHeader;
    }
    if (got && b == STX) {
      c.BlockSize = LongBlockSize;
      return PromptOutcome::BlockHeader;
    }
    if (got && b == EOT && owed) {
      // The sender ends although the block it numbered next never came
      // whole: it took an acknowledgement meant for an earlier block. The
      // data is incomplete; ending here would report it received.
      XmCancel(port);
      response = CAN;
      result = XferSequenceError;
      return PromptOutcome::Finished;
    }
    if (got && b == EOT) {
      n.Can = 0;
      if (++n.Eot > 1) {
        if (!EndHolds(port)) return cancelAtTheEnd();
        ComPutChar(p, ACK);
        response = EOT;
        c.RecvRestart = true;
        result = XferEndOfTransmission;
        return PromptOutcome::Finished;
      }
      ComPutChar(p, NAK);
      if (response == ACK) {
        LoneEnd(port) = LoneEot::Pending;
        quiet = true;
      }
      continue;
    }
    if (got) LoneEnd(port) = LoneEot::None;
    if (got && b == CAN) {
      n.Eot = 0;
      ++n.Can;
      // While a batch awaits its header block, one CAN is a cancel.
      if (c.BlockNo == 0 && c.Batch) n.Can = CancelLength;
      if (n.Can >= CancelLength) {
        response = CAN;  // no CAN is sent back
        c.RecvRestart = true;
        result = XferAborted;
        return PromptOutcome::Finished;
      }
      ComPutChar(p, NAK);
      continue;
    }
    if (got) {
      // Bytes that are no block's start: the rest of something already under
      // way when the prompt went out. They go before the next prompt, which
      // would otherwise answer each of them. An ACK then could be taken for
      // the answer to a block sent behind them, so the block is asked for.
      XmPurge(port);
      if (response == ACK) response = NAK;
      n.Eot = 0;
      n.Can = 0;
      ++n.Fruitless;
    } else if (n.Eot > 0) {
      ++n.Eot;  // a sender gone quiet after one EOT is prompted on
    } else if (n.Can > 0) {
      ++n.Can;  // CAN, silence, CAN cancels
    } else {
      ++n.Fruitless;
    }
    if (n.Fruitless >= FruitlessPromptLimit) {
      XmCancel(port);
      response = CAN;
      c.RecvRestart = true;
      result = c.Retries > 0 ? XferTooManyErrors : XferNoResponse;
      return PromptOutcome::Finished;
    }
    ReportProgress(port, c);
  }
}

// How far a block read got.
enum class BlockRead : uint8_t {
  Good,
  BadNumber,  // number or complement missing, or not matching
  BadData,    // the number stood, the data or its check did not
};

// Reads the rest of a block whose header has come, with its number in
// `number`. The data goes into buffer from its start, good or bad.
BlockRead ReadBlock(uint16_t port, XferChannel& c, uint8_t* buffer, uint16_t units, uint8_t& number) {
  uint8_t complement = 0;
  if (!XmTimedGet(port, units, number)) return BlockRead::BadNumber;
  if (!XmTimedGet(port, units, complement)) return BlockRead::BadNumber;
  if (complement != static_cast<uint8_t>(0xFF - number)) return BlockRead::BadNumber;

  c.Crc = 0;
  c.Sum = 0;
  for (uint16_t i = 0; i < c.BlockSize; ++i) {
    uint8_t b = 0;
    if (!XmTimedGet(port, units, b)) return BlockRead::BadData;
    buffer[i] = b;
    if (c.CrcMode) {
      c.Crc = CrcStep(b, c.Crc);
    } else {
      c.Sum = SumStep(b, c.Sum);
    }
  }
  if (c.CrcMode) {
    c.Crc = CrcStep(0, CrcStep(0, c.Crc));
    uint8_t high = 0;
    uint8_t low = 0;
    if (!XmTimedGet(port, units, high)) return BlockRead::BadData;
    if (!XmTimedGet(port, units, low)) return BlockRead::BadData;
    if (high != static_cast<uint8_t>(c.Crc >> 8) || low != static_cast<uint8_t>(c.Crc)) return BlockRead::BadData;
  } else {
    uint8_t sum = 0;
    if (!XmTimedGet(port, units, sum)) return BlockRead::BadData;
    if (sum != c.Sum) return BlockRead::BadData;
  }
  return BlockRead::Good;
}

}  // namespace

XferResult XmReceiveBlock(uint16_t port, uint8_t* buffer, uint16_t& count, int16_t timeout,
                          uint8_t& response) {
  if (!XferPortValid(port)) return XferFailed;
  XferChannel& c = ChannelOf(port);
  LoneEnd(port) = LoneEot::None;

  if (c.RecvRestart) {
    c.Aborted = false;
    c.Errors = 0;
    if (timeout < 1) return XferStartFailed;
    c.BlockNo = c.Batch ? 0 : 1;
    if (response == CrcRequest) {
      c.CrcMode = true;
    } else if (response == NAK) {
      c.CrcMode = false;
    } else {
      return XferStartFailed;
    }
    XmPurge(port);
    XmForgetLongBlock(port);
    c.RecvRestart = false;
  }
  c.Retries = 0;
  // A negative time-out on a running reception allows no wait at all.
  const uint16_t units = timeout < 1 ? 0 : static_cast<uint16_t>(timeout);

  PromptCounts counts;
  bool owed = false;
  for (;;) {
    if (response == ACK) {
      // Bytes that come before an acknowledgement owed have been sent
      // without waiting for it. Whole, good resends of the block answered
      // mean the sender has had no answer yet: the ACK is the one it waits
      // for. Anything else means it may have taken an earlier ACK for this
      // one and sent on; an ACK now could be taken for the answer to
      // whatever it sent, so the block is asked for again and its number
      // then tells which it is.
      XmRepeatScan scan;
      scan.Number = static_cast<uint8_t>(c.BlockNo - 1);
      scan.Size = c.BlockSize;
      scan.CrcMode = c.CrcMode;
      if (XmPurgeRepeats(port, scan).Count > 0 && !scan.OnlyRepeats()) response = NAK;
    } else {
      XmPurge(port);
    }
    if (c.Retries > RetryLimit) {
      XmCancel(port);
      response = CAN;
      return XferTooManyErrors;
    }
    XferResult result = XferOk;
    if (AwaitBlock(port, c, response, counts, owed, result) == PromptOutcome::Finished) return result;

    response = NAK;
    uint8_t number = 0;
    const BlockRead read = ReadBlock(port, c, buffer, units, number);
    if (read == BlockRead::Good) {
      ReportProgress(port, c);
      const uint8_t expected = static_cast<uint8_t>(c.BlockNo);
      const bool shortBlock = c.BlockSize == ShortBlockSize;
      if (number == static_cast<uint8_t>(expected - 1)) {
        if (shortBlock) XmNoteRepeatPiece(port, number, buffer);
        response = ACK;
        c.Retries = 0;
        return XferDuplicate;
      }
      if (number == expected && shortBlock && XmTakeHeldPiece(port, number, buffer)) {
        // A piece of the fall-back of a long block already stored: nothing
        // new, but the numbering moves on with the sender's.
        ++c.BlockNo;
        response = ACK;
        c.Retries = 0;
        return XferDuplicate;
      }
      if (number == expected) {
        if (shortBlock) {
          XmForgetLongBlock(port);
        } else {
          XmRememberLongBlock(port, number, buffer);
        }
        ++c.BlockNo;
        response = ACK;
        c.Retries = 0;
        count = c.BlockSize;
        return XferOk;
      }
      XmCancel(port);
      response = CAN;
      return XferSequenceError;
    }
    // A failed block: its NAK goes out at the next prompt.
    if (read == BlockRead::BadData && number == static_cast<uint8_t>(c.BlockNo)) owed = true;
    ++c.Retries;
    ++c.Errors;
    XmPurge(port);
    ReportProgress(port, c);
  }
}

bool XmEndedByOneEot(uint16_t port) { return XferPortValid(port) && LoneEnd(port) == LoneEot::Ended; }

bool XmOneEotPending(uint16_t port) { return XferPortValid(port) && LoneEnd(port) == LoneEot::Pending; }

void XmSetEndCheck(uint16_t port, XmEndCheck check, void* context) {
  if (!XferPortValid(port)) return;
  EndChecks[port - XferFirstPort] = {check, context};
}
