#pragma once
// What every part of the transfer engine shares: the result codes of the
// block operations, the control bytes of the Xmodem family, and the types of
// the hooks a caller installs per port.
#include <cstdint>
#include <string>

// The one-byte result of XmAwaitStart, XmSendBlock, XmSendEnd and
// XmReceiveBlock. XferOk and XferDuplicate leave an exchange running; every
// other code ends it or refuses to begin one. Code 8 is not used. A plain
// enum so that the codes are named as callers know them (XferOk, not
// XferResult::XferOk), and one byte wide.
enum XferResult : uint8_t {
  XferOk = 0,
  XferStartFailed = 1,
  XferStartCancelled = 2,
  XferSequenceError = 3,
  XferEndOfTransmission = 4,
  XferFailed = 5,
  XferTooManyErrors = 6,
  XferNoResponse = 7,
  XferDuplicate = 9,
  XferAborted = 10,
};

// The code's name as the engine's callers know it ("XferOk" ...); "unknown
// result" for a byte that is none of them.
const char* XferResultName(XferResult result);

// Why an exchange ended, in words for the user ("no answer from the other
// side" ...), as a clause that follows "not received: " or "not sent: ".
const char* XferResultText(XferResult result);

// Data bytes of a block, by its header.
inline constexpr uint16_t ShortBlockSize = 128;  // SOH block
inline constexpr uint16_t LongBlockSize = 1024;  // STX block

// Control bytes on the line, by their ASCII names.
inline constexpr uint8_t SOH = 0x01;  // header of a 128-byte block
inline constexpr uint8_t STX = 0x02;  // header of a 1024-byte block
inline constexpr uint8_t EOT = 0x04;  // end of transmission
inline constexpr uint8_t ACK = 0x06;
inline constexpr uint8_t NAK = 0x15;        // also the receiver's start in checksum mode
inline constexpr uint8_t CAN = 0x18;        // cancel
inline constexpr uint8_t CrcRequest = 'C';  // the receiver's start in CRC mode

// True asks the engine to abort the transfer.
using AbortHook = bool (*)();
// Called with the port, the block number, the retries and the errors as they
// stand.
using ProgressHook = void (*)(uint16_t port, uint16_t block, uint16_t retries, uint16_t errors);
// Called with the port and a file's name (at most 255 characters).
using FileNameHook = void (*)(uint16_t port, std::string name);
