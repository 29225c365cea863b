#pragma once
// Internal to the transfer engine: the channel records themselves. Nothing
// outside transfer/ includes this header; callers use transfer/Channel.h.
//
// A channel holds the state of the Xmodem exchange running on its port and
// the port's abort and progress hooks. The table and the file-name hooks are
// static data, initialised to the start-up values and set to them again by
// XferInit.
#include <cstdint>

#include "transfer/XferTypes.h"

inline constexpr uint16_t XferFirstPort = 1;
inline constexpr uint16_t XferLastPort = 4;
inline constexpr int XferPortCount = XferLastPort - XferFirstPort + 1;

struct XferChannel {
  bool Aborted;        // the abort hook's last answer
  bool CrcMode;        // two-byte CRC check, else one-byte checksum
  bool LongBlocks;     // sender: 1024-byte STX blocks
  bool Batch;          // block numbers begin at 0 (Ymodem header block)
  bool SendRestart;    // the next send first waits for the receiver's start
  bool RecvRestart;    // the next reception starts afresh
  uint16_t BlockSize;  // 128 or 1024
  AbortHook AbortFn;
  AbortHook WatchFn;    // asked all through the waits; nullptr: none
  bool AbortHeard;      // the abort hook answered true inside a wait
  uint32_t BytesTaken;  // bytes the engine's waits took from the port
  ProgressHook ProgressFn;
  uint16_t SentNumber;  // sender: the block number last put on the line
  uint16_t BlockNo;     // next block to send or accept; its low byte goes out
  uint16_t Crc;         // CRC accumulator of the block in hand
  uint8_t Sum;          // checksum accumulator of the block in hand
  uint16_t Retries;     // failures in a row within the current operation
  uint16_t Errors;      // failures since the transfer began
};

// Indexed by port - XferFirstPort; reach them through the accessors.
extern XferChannel XferChannels[XferPortCount];
extern FileNameHook FileNameHooks[XferPortCount];

constexpr bool XferPortValid(uint16_t port) {
  return port >= XferFirstPort && port <= XferLastPort;
}
// The channel of a valid port (1 to 4); callers test XferPortValid first.
XferChannel& ChannelOf(uint16_t port);
FileNameHook& FileNameHookOf(uint16_t port);
