// The texts of the engine's result codes: XferResult (transfer/XferTypes.h),
// YmFileResult and YmFileCause (transfer/Ymodem.h), one table each.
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
  // XferResult is a plain one-byte enum, so a value without a name, such as 8, can get here. The
  // switch has no default label, which lets a compiler's switch warning point out a new code that
  // lacks a text.
  return "unknown result";
}

const char* XferResultText(XferResult result) {
  switch (result) {
    case XferOk: return "done";
    case XferStartFailed: return "the other side never started";
    case XferStartCancelled: return "cancelled before the start";
    case XferSequenceError: return "a block came out of sequence";
    // The normal end of a reception: XmReceiveBlock gives it after a second EOT, or after one EOT
    // and silence behind an acknowledged block.
    case XferEndOfTransmission: return "the sender ended the transmission";
    case XferFailed: return "the other side stopped answering";
    // The prompt loop reaches one limit for both this code and XferNoResponse: with c.Retries
    // above 0 it gives this one, with 0 the other.
    case XferTooManyErrors: return "too many errors on the line";
    case XferNoResponse: return "no answer from the other side";
    case XferDuplicate: return "a block came twice";
    // Names no side, since XmReceiveBlock gives this code for a local abort, for CANs from the
    // sender and for a failed end check.
    case XferAborted: return "cancelled";
  }
  return "unknown result";
}

const char* YmFileResultText(YmFileResult result) {
  switch (result) {
    // The peer tests look for ": sent, " and ": received, " in the tool's log.
    case YmFileResult::Sent: return "sent";
    case YmFileResult::Skipped: return "skipped, not sent";
    case YmFileResult::Received: return "received";
    case YmFileResult::Refused: return "refused, not stored";
    case YmFileResult::Failed: return "failed";
  }
  return "?";
}

const char* YmFileCauseText(YmFileCause cause) {
  switch (cause) {
    // Empty rather than null, so it can still be used as a string; an unnamed value gives "?"
    // instead and stays distinct from no cause.
    case YmFileCause::None: return "";
    case YmFileCause::Exchange: return "the exchange ended";
    case YmFileCause::NameRefused: return "the name cannot be stored";
    case YmFileCause::SizeRefused: return "the size announced is no size a file can have";
    case YmFileCause::NoFreeName: return "every '$' form of the name is taken";
    case YmFileCause::NotCreated: return "cannot create";
    case YmFileCause::NotWritten: return "cannot write";
    case YmFileCause::DataShort: return "the data ended before the size announced";
    case YmFileCause::NameTaken: return "another file took the name meanwhile and is kept";
    case YmFileCause::NotRead: return "cannot read";
    case YmFileCause::NameTooLong: return "the name does not fit a header";
    case YmFileCause::Shrank: return "the file gave less than its size at the start";
  }
  return "?";
}
