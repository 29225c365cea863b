#pragma once
// Zmodem beside Xmodem and Ymodem: send every file a list of DOS file
// specifications matches, receive a batch into the current directory.
//
// How it works
// - The receiver opens with ZRINIT (full duplex, overlapped disk I/O,
//   CRC-32, no window); the sender opens with "rz\r" and ZRQINIT, as sz
//   does, so a shell at the far end starts its receiver.
// - Each file is a ZFILE header with its name, size and modification time
//   in a subpacket, answered by ZRPOS (from where to send) or ZSKIP (not
//   wanted); then ZDATA and data subpackets streamed without an answer
//   each, and ZEOF; the next ZRINIT takes the next file. ZFIN both ways
//   ends the batch, and the sender's "OO" closes it.
// - Errors are mended by position: a receiver that loses data asks with
//   ZRPOS for the first byte it lacks, and the sender goes back there with
//   shorter subpackets. The sender asks (ZCRCQ) every 4 KiB how far the
//   receiver got and goes no more than 16 KiB ahead of its answer, so a
//   loss on a line that holds much costs no more than that. Nothing waits
//   on a good stream: waits of the two-second clock bound only bytes that
//   do not come.
// - Names and files follow the Ymodem batch's rules (transfer/Ymodem.h):
//   the name to its NUL, its last component, control bytes as '_', '$'
//   for a taken name, nothing ever overwritten, the size honoured. A file is
//   written to a hidden staged file beside its name and renamed to it only
//   once whole; a name that cannot be stored is skipped with ZSKIP and the
//   batch goes on.
// - The hooks of transfer/Channel.h serve as for the other protocols: the
//   progress hook hears the position in kilobytes as its block number, the
//   abort hook is polled between frames (the abort watch within waits), and
//   an abort sends the cancel string (eight CANs, eight backspaces). Each
//   file's end goes to the report hook as a YmFileReport.
//
// Both answer false, and do nothing, for a port outside 1 to 4.
#include <cstdint>
#include <string>
#include <vector>

#include "transfer/Ymodem.h"

// Sends the matches of every specification as one batch (the Ymodem batch's
// matching rules). True: every match went across and the closing ZFIN
// went out (a receiver that has gone without answering it has had its
// files). False: a specification longer than 79 characters or matching
// nothing, no receiver, the exchange ended early, or a file was skipped or
// failed (the others still go).
bool ZmSendBatch(uint16_t port, const std::vector<std::string>& fileSpecs);

// Receives a batch into the current directory until the sender's ZFIN.
// True: the ZFIN came (a file refused or failed on the way is reported, and
// the batch went on). False: no buffer, no sender, a cancel from either
// side, or an exchange that failed.
bool ZmReceiveFiles(uint16_t port);

// Sends the cancel string, for a receiver that started and is not to be
// served. Nothing for a port outside 1 to 4.
void ZmSendCancel(uint16_t port);

// Installs the port's report hook for Zmodem; nullptr for none. False, and
// nothing changed, for a port outside 1 to 4.
bool ZmSetReportHook(uint16_t port, YmReportHook hook);

// The first frame of a batch seen on a line the terminal shows: the bytes
// of "**" ZDLE 'B' and the hex digits of ZRQINIT (a sender starting) or
// ZRINIT (a receiver starting), without the rest of the header.
inline constexpr char ZmSenderStarts[] = "**\x18" "B00";
inline constexpr char ZmReceiverStarts[] = "**\x18" "B01";
