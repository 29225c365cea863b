#pragma once
// The Xmodem and Xmodem-1K block operations: send one piece of data as a
// block, end a send, receive the next block.
//
// How it works
// - A block on the line: SOH (128 data bytes) or STX (1024), the low byte of
//   the block number, its complement, the data, then the CRC-16 high byte
//   first and low byte (CRC mode) or the 8-bit sum (checksum mode).
// - The sender waits for the receiver's start ('C' for CRC, NAK for
//   checksum) when the channel's SendRestart is set, then sends block after
//   block, each after a purge of the input, and resends on anything but ACK
//   up to the retry limit. A 1024-byte block that fails eleven times goes as
//   eight 128-byte blocks.
// - The receiver owes its answer to a block until its next prompt: the
//   caller's Response carries it from one call to the next. The start
//   character of a reception is the first Response.
// - Every wait is measured in clock units of two seconds (serial/Clock.h).
//   State lives in the port's channel (transfer/ChannelTable.h); the hooks of
//   transfer/Channel.h are called between exchanges.
//
// Every operation answers XferFailed, and does nothing, for a port outside
// 1 to 4.
#include <cstdint>

#include "transfer/XferTypes.h"

// Sends one piece of the data: 1024 bytes when the channel's LongBlocks is
// set, else 128. Results: XferOk, XferStartFailed, XferStartCancelled,
// XferFailed, XferTooManyErrors, XferAborted. Data is read, never written.
XferResult XmSendBlock(uint16_t port, const uint8_t* data);

// Sends EOT until the receiver answers ACK (XferOk) or CAN (XferAborted), or
// eleven EOTs went unanswered (XferFailed). A send with no block yet (an
// empty file) first waits for the receiver's start as XmSendBlock does, with
// its results (XferStartFailed, XferStartCancelled). A receiver that started
// the send and then answers an EOT with nothing at all has ended, its last
// answer lost: XferOk after that one wait, no error counted, and
// XmEndUnconfirmed tells so until the next XmSendEnd. Does not poll the
// abort hook; an abort heard by the abort watch cancels (XferAborted).
XferResult XmSendEnd(uint16_t port);
bool XmEndUnconfirmed(uint16_t port);

// The time-out every caller of XmReceiveBlock gives: two clock units for each
// byte of a block after its header.
inline constexpr int16_t XmByteTimeoutUnits = 2;

// Obtains the next block into buffer, which must have room for 1024 bytes
// whatever the block size. Count is written with XferOk only: 128 or 1024.
// Timeout: clock units allowed for each byte of a block after its header.
// Response: before a reception the start character ('C' or NAK), between
// calls the answer still owed to the sender; the caller does not change it.
XferResult XmReceiveBlock(uint16_t port, uint8_t* buffer, uint16_t& count, int16_t timeout,
                          uint8_t& response);

// A sender that sends one EOT and then nothing more, after every block it
// sent was accepted, has sent all its data: when the abort hook answers true
// while the second EOT is awaited, the reception ends as
// XferEndOfTransmission (ACK sent) instead of being cancelled.
// XmOneEotPending: such an EOT came and the second is awaited now (for a
// progress display). XmEndedByOneEot: the last XferEndOfTransmission came
// that way. Both false for a port outside 1 to 4.
bool XmOneEotPending(uint16_t port);
bool XmEndedByOneEot(uint16_t port);

// What the receiver asks before it acknowledges the end of a reception (the
// second EOT, or a lone one): the caller writes and closes what it received,
// so that a failure there (a full disk) can still be told to the sender.
// False: the exchange is cancelled with three CANs and the call ends
// XferAborted. nullptr: none (the default). Kept until changed.
using XmEndCheck = bool (*)(void* context);
void XmSetEndCheck(uint16_t port, XmEndCheck check, void* context);
