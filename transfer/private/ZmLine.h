#pragma once
// Internal to the Zmodem layer: frames to and from the line, through the
// driver's rings, with the engine's abort watch.
//
// How it works
// - Reading takes one byte at a time from the receive ring, as the engine's
//   timed get does: a byte that is there is taken at once, so a stream of
//   good frames is read at the line's speed, and the clock's two-second step
//   only bounds the waits for bytes that do not come.
// - A header is hunted for: anything before ZPAD ZDLE and a format letter
//   is skipped, so the tail of a damaged frame never needs a purge.
//   Unescaped XON and XOFF are flow control and never data; they are
//   dropped wherever they come.
// - Five CANs in a row, anywhere, cancel the exchange (ZDLE is CAN, and
//   escaped data never holds two in a row).
// - Writing queues bytes into the send ring, waiting while it is full, so
//   the line is kept busy without a wait of the clock between frames.
#include <cstddef>
#include <cstdint>

#include "serial/Clock.h"
#include "transfer/private/ZmFrame.h"

namespace zm {

// Clock units (two seconds each) of the waits.
inline constexpr uint16_t FrameByteUnits = 2;  // between the bytes of a frame: 2 to 4 s
inline constexpr uint16_t AnswerUnits = 5;     // for a header: 8 to 10 s
inline constexpr uint16_t PutStallUnits = 30;  // a send ring that takes nothing for a minute
inline constexpr uint16_t FinishUnits = 1;     // for the "OO" after the last ZFIN

enum class Got : uint8_t {
  Header,     // a header with a good check
  Data,       // a subpacket with a good check
  TimedOut,   // nothing more came in time
  Garbled,    // a bad check, a bad escape, a subpacket too long
  Cancelled,  // five CANs came
  Aborted,    // the abort watch heard the abort hook
};

// One end of an exchange on a port.
struct Link {
  uint16_t Port = 1;
  EscapeRules Escape;     // how our binary frames are escaped
  bool Crc32Out = false;  // our binary headers and subpackets carry CRC-32
  bool Crc32In = false;   // the last binary header came with CRC-32, so does its data
  int Cans = 0;           // CANs in a row just read
  int Held = -1;          // a byte given back to the reader, or -1
};

inline Link MakeLink(uint16_t port) {
  Link link;
  link.Port = port;
  return link;
}

// A header within `units` (the whole hunt).
Got ReadHeader(Link& link, Header& h, uint16_t units);
// The data subpacket after a binary header, into buffer (room for `most`);
// n and end (ZCRCE, ZCRCG, ZCRCQ, ZCRCW) with Got::Data.
Got ReadData(Link& link, uint8_t* buffer, size_t most, size_t& n, uint8_t& end);
// One raw byte within `units`; false when none came (or the abort watch
// heard the abort hook, or five CANs came).
bool GetByte(Link& link, uint16_t units, uint8_t& b);
// Bytes waiting in the receive ring, without waiting.
bool InputWaiting(const Link& link);
// Takes one waiting byte, if there is one; counts CANs as the reader does.
bool TakeWaiting(Link& link, uint8_t& b);
// Gives a byte back to the reader: the next read takes it first.
void GiveBack(Link& link, uint8_t b);

// Queues the bytes, waiting while the send ring is full. False when the ring
// took nothing for PutStallUnits or, if watched, the abort watch heard the
// abort hook (the rest is not queued).
bool Put(Link& link, const uint8_t* data, size_t n, bool watched = true);
bool SendHex(Link& link, const Header& h);
bool SendBin(Link& link, const Header& h);
bool SendData(Link& link, const uint8_t* data, size_t n, uint8_t end);
// The cancel string, unwatched.
void SendCancel(Link& link);

}  // namespace zm
