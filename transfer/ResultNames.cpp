// The texts of the engine's result codes: XferResult (transfer/XferTypes.h)
// and YmFileResult (transfer/Ymodem.h), one table each.
#include "transfer/XferTypes.h"
#include "transfer/Ymodem.h"

const char* XferResultName(XferResult result) {
  switch (result) {
    case XferOk: return "XferOk";
    case XferStartFailed: return "XferStartFailed";
    case XferStartCancelled: return "XferStartCancelled";
    case XferSequenceError: return "XferSequenceError";
    case XferEndOfTransmission: return "XferEndOfTransmission";
    case XferFailed: return "XferFailed";
    case XferTooManyErrors: return "XferTooManyErrors";
    case XferNoResponse: return "XferNoResponse";
    case XferDuplicate: return "XferDuplicate";
    case XferAborted: return "XferAborted";
  }
  return "unknown result";
}

const char* YmFileResultText(YmFileResult result) {
  switch (result) {
    case YmFileResult::Sent: return "sent";
    case YmFileResult::Skipped: return "skipped, cannot be read or its name does not fit";
    case YmFileResult::Received: return "received";
    case YmFileResult::Refused: return "refused, not stored";
    case YmFileResult::Failed: return "failed";
  }
  return "?";
}
