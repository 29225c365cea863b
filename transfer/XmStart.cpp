// The cancel, and the sender's wait for a receiver to start.
#include "serial/Clock.h"
#include "serial/Com.h"
#include "transfer/private/ChannelTable.h"
#include "transfer/private/XmInternal.h"

void XmCancel(uint16_t port) {
  for (int i = 0; i < CancelLength; ++i) ComPutChar(ComPortOf(port), CAN);
  XferChannel& c = ChannelOf(port);
  c.SendRestart = true;
  c.RecvRestart = true;
}

XferResult XmAwaitStart(uint16_t port) {
  XferChannel& c = ChannelOf(port);
  c.BlockNo = c.Batch ? 0 : 1;
  c.Aborted = false;
  const PurgeSeen seen = XmPurge(port);
  c.Retries = 0;
  c.Errors = 0;
  // The receiver may have asked before the sender looked: a receiver
  // started just before (or with) the send prompts at once and then not
  // again for many seconds. A start character that is the last thing the
  // purge threw away is its start; a later one (python3-xmodem's change
  // from 'C' to NAK) wins over an earlier. Otherwise two CANs in a row
  // among them are its refusal.
  if (seen.Count > 0 && (seen.Last == NAK || seen.Last == CrcRequest)) {
    c.CrcMode = seen.Last == CrcRequest;
    return XferOk;
  }
  if (seen.CanPair) return XferStartCancelled;
  // Tested only at the top of each pass: stray bytes each cost a pass but do
  // not extend the whole wait.
  const ClockTime deadline = ClockAfter(StartWaitUnits);
  while (ClockBefore(deadline)) {
    if (XmPollAbort(port)) {
      XmCancel(port);
      return XferStartCancelled;
    }
    uint8_t b = 0;
    if (XmTimedGet(port, StartByteUnits, b)) {
      if (b == CAN) return XferStartCancelled;  // refused: nothing sent back
      if (b == NAK) {
        c.CrcMode = false;
        return XferOk;
      }
      if (b == CrcRequest) {
        c.CrcMode = true;
        return XferOk;
      }
    }
    // A stray byte or silence.
    ++c.Retries;
    ++c.Errors;
    c.ProgressFn(port, c.BlockNo, c.Retries, c.Errors);
  }
  return XferStartFailed;  // SendRestart stays set
}
