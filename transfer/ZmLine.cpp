// The Zmodem line side: hunting headers, reading subpackets, queueing
// frames.
#include <algorithm>

#include "serial/Com.h"
#include "transfer/private/ChannelTable.h"
#include "transfer/private/XmInternal.h"
#include "transfer/private/ZmLine.h"

namespace zm {

namespace {

// What a read gives beside a byte.
constexpr int NoByte = -1;     // the deadline passed
constexpr int CancelIn = -2;   // the fifth CAN in a row
constexpr int AbortIn = -3;    // the abort watch heard the abort hook
constexpr int FrameEnd = 0x100;  // ORed with the end letter
constexpr int BadEscape = -4;

constexpr uint8_t ParityOff = 0x7F;
constexpr size_t HexDigitsOfHeader = 14;

bool FlowControl(uint8_t b) {
  const uint8_t low = b & ParityOff;
  return low == XON || low == XOFF;
}

// A byte that is there already, taken without reading the clock: the
// clock costs three of the machine's boundaries a reading, more than a
// streaming line leaves between two bytes.
int TakeAtOnce(Link& link, XferChannel& c) {
  if (link.Held >= 0) {
    const int b = link.Held;
    link.Held = -1;
    return b;
  }
  uint8_t b = 0;
  if (!ComGetChar(ComPortOf(link.Port), b)) return NoByte;
  ++c.BytesTaken;
  link.Cans = b == ZDLE ? link.Cans + 1 : 0;
  return link.Cans >= CansToCancel ? CancelIn : b;
}

// One byte from the line by the deadline: the engine's timed get step for
// step once none is waiting, with CANs counted. Once the deadline has
// passed the ring is looked at once more: a machine held up past the
// deadline (its host busy elsewhere) finds there the bytes that came
// meanwhile, in time, and a streaming sender is not sent back for them.
int WaitBy(Link& link, XferChannel& c, ClockTime deadline) {
  for (;;) {
    if (!ClockBefore(deadline)) return TakeAtOnce(link, c);
    const int b = TakeAtOnce(link, c);
    if (b != NoByte) return b;
    if (c.WatchFn != nullptr && c.WatchFn() && c.AbortFn()) {
      c.AbortHeard = true;
      return AbortIn;
    }
  }
}

int GetBy(Link& link, ClockTime deadline) {
  XferChannel& c = ChannelOf(link.Port);
  if (c.AbortHeard) return AbortIn;
  const int b = TakeAtOnce(link, c);
  return b != NoByte ? b : WaitBy(link, c, deadline);
}

int GetWithin(Link& link, uint16_t units) {
  XferChannel& c = ChannelOf(link.Port);
  if (c.AbortHeard) return AbortIn;
  const int b = TakeAtOnce(link, c);
  return b != NoByte ? b : WaitBy(link, c, ClockAfter(units));
}

// One byte of a frame, escapes undone; frame ends as FrameEnd | letter.
int GetEscaped(Link& link) {
  for (;;) {
    int b = GetWithin(link, FrameByteUnits);
    if (b < 0) return b;
    if (FlowControl(static_cast<uint8_t>(b))) continue;
    if (b != ZDLE) return b;
    // CANs after a ZDLE are no escape but a cancel under way: read on to
    // the fifth, which GetBy reports.
    bool cans = false;
    do {
      b = GetWithin(link, FrameByteUnits);
      cans = cans || b == ZDLE;
    } while (b >= 0 && (FlowControl(static_cast<uint8_t>(b)) || b == ZDLE));
    if (b < 0) return b;
    if (cans) return BadEscape;  // fewer than five
    switch (b) {
      case ZCRCE:
      case ZCRCG:
      case ZCRCQ:
      case ZCRCW:
        return FrameEnd | b;
      case ZRUB0:
        return 0x7F;
      case ZRUB1:
        return 0xFF;
      default:
        break;
    }
    if ((b & 0x60) == EscapeFlip) return b ^ EscapeFlip;
    return BadEscape;
  }
}

Got Failure(int b) {
  switch (b) {
    case NoByte: return Got::TimedOut;
    case CancelIn: return Got::Cancelled;
    case AbortIn: return Got::Aborted;
    default: return Got::Garbled;
  }
}

int HexValue(int ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

bool FollowedByData(uint8_t type) {
  return type == ZFILE || type == ZDATA || type == ZSINIT || type == ZCOMMAND;
}

Got ReadHexHeader(Link& link, Header& h) {
  uint8_t raw[HexDigitsOfHeader / 2];
  for (uint8_t& byte : raw) {
    int v = 0;
    for (int half = 0; half < 2; ++half) {
      const int ch = GetWithin(link, FrameByteUnits);
      if (ch < 0) return Failure(ch);
      const int d = HexValue(ch & ParityOff);
      if (d < 0) return Got::Garbled;
      v = v << 4 | d;
    }
    byte = static_cast<uint8_t>(v);
  }
  uint16_t crc = 0;
  for (size_t i = 0; i < 5; ++i) crc = Crc16Update(crc, raw[i]);
  if (crc != (raw[5] << 8 | raw[6])) return Got::Garbled;
  h.Type = raw[0];
  std::copy(raw + 1, raw + 5, h.P.begin());
  link.Crc32In = false;
  if (FollowedByData(h.Type)) {
    // The CR and LF that end a hex header come before its subpacket.
    for (int i = 0; i < 2; ++i) {
      const int ch = GetWithin(link, FrameByteUnits);
      if (ch < 0) return Failure(ch);
      const int low = ch & ParityOff;
      if (low != CR && low != LF) {
        GiveBack(link, static_cast<uint8_t>(ch));
        break;
      }
    }
  }
  return Got::Header;
}

Got ReadBinHeader(Link& link, Header& h, bool wide) {
  uint8_t raw[1 + 4 + 4];
  const size_t count = wide ? 9 : 7;
  for (size_t i = 0; i < count; ++i) {
    const int b = GetEscaped(link);
    if (b < 0 || b >= FrameEnd) return Failure(b);
    raw[i] = static_cast<uint8_t>(b);
  }
  if (wide) {
    // Over the check bytes too, a good frame leaves this residue.
    if (Crc32Of(raw, count) != 0xDEBB20E3u) return Got::Garbled;
  } else {
    uint16_t crc = 0;
    for (size_t i = 0; i < count; ++i) crc = Crc16Update(crc, raw[i]);
    if (crc != 0) return Got::Garbled;
  }
  h.Type = raw[0];
  std::copy(raw + 1, raw + 5, h.P.begin());
  link.Crc32In = wide;
  return Got::Header;
}

}  // namespace

Got ReadHeader(Link& link, Header& h, uint16_t units) {
  const ClockTime deadline = ClockAfter(units);
  for (;;) {
    int b = GetBy(link, deadline);
    if (b < 0) return Failure(b);
    if ((b & ParityOff) != ZPAD) continue;
    do {
      b = GetWithin(link, FrameByteUnits);
    } while (b >= 0 && (b & ParityOff) == ZPAD);
    if (b < 0) return Failure(b);
    if (b != ZDLE) continue;
    b = GetWithin(link, FrameByteUnits);
    if (b < 0) return Failure(b);
    switch (b & ParityOff) {
      case ZHEX: return ReadHexHeader(link, h);
      case ZBIN: return ReadBinHeader(link, h, false);
      case ZBIN32: return ReadBinHeader(link, h, true);
      default: break;  // not a header after all: hunt on
    }
  }
}

Got ReadData(Link& link, uint8_t* buffer, size_t most, size_t& n, uint8_t& end) {
  n = 0;
  uint32_t c32 = Crc32Start;
  uint16_t c16 = 0;
  for (;;) {
    const int b = GetEscaped(link);
    if (b < 0) return Failure(b);
    if (b >= FrameEnd) {
      end = static_cast<uint8_t>(b & 0xFF);
      break;
    }
    if (n == most) return Got::Garbled;  // longer than any sender may send
    buffer[n++] = static_cast<uint8_t>(b);
    if (link.Crc32In) {
      c32 = Crc32Update(c32, static_cast<uint8_t>(b));
    } else {
      c16 = Crc16Update(c16, static_cast<uint8_t>(b));
    }
  }
  c32 = Crc32Update(c32, end);
  c16 = Crc16Update(c16, end);
  const int checkBytes = link.Crc32In ? 4 : 2;
  for (int i = 0; i < checkBytes; ++i) {
    const int b = GetEscaped(link);
    if (b < 0 || b >= FrameEnd) return Failure(b);
    c32 = Crc32Update(c32, static_cast<uint8_t>(b));
    c16 = Crc16Update(c16, static_cast<uint8_t>(b));
  }
  const bool good = link.Crc32In ? c32 == 0xDEBB20E3u : c16 == 0;
  return good ? Got::Data : Got::Garbled;
}

bool GetByte(Link& link, uint16_t units, uint8_t& b) {
  const int got = GetWithin(link, units);
  if (got < 0) return false;
  b = static_cast<uint8_t>(got);
  return true;
}

bool InputWaiting(const Link& link) {
  return link.Held >= 0 || ComPending(ComPortOf(link.Port)).Received > 0;
}

bool TakeWaiting(Link& link, uint8_t& b) {
  if (!InputWaiting(link)) return false;
  const int got = GetWithin(link, 1);
  if (got < 0) {
    if (got == CancelIn) link.Cans = CansToCancel;
    return false;
  }
  b = static_cast<uint8_t>(got);
  return true;
}

void GiveBack(Link& link, uint8_t b) { link.Held = b; }

bool Put(Link& link, const uint8_t* data, size_t n, bool watched) {
  XferChannel& c = ChannelOf(link.Port);
  const int16_t p = ComPortOf(link.Port);
  constexpr size_t Most = INT16_MAX;
  ClockTime deadline = ClockAfter(PutStallUnits);
  size_t at = 0;
  while (at < n) {
    const auto ask = static_cast<int16_t>(std::min(n - at, Most));
    const int16_t took = ComPutBlock(p, data + at, ask);
    if (took > 0) {
      at += static_cast<size_t>(took);
      deadline = ClockAfter(PutStallUnits);
      continue;
    }
    if (!ClockBefore(deadline)) return false;
    if (watched && c.WatchFn != nullptr && c.WatchFn() && c.AbortFn()) {
      c.AbortHeard = true;
      return false;
    }
  }
  return true;
}

bool SendHex(Link& link, const Header& h) {
  uint8_t out[HexHeaderMost];
  return Put(link, out, BuildHexHeader(h, out));
}

bool SendBin(Link& link, const Header& h) {
  uint8_t out[BinHeaderMost];
  return Put(link, out, BuildBinHeader(h, link.Crc32Out, link.Escape, out));
}

bool SendData(Link& link, const uint8_t* data, size_t n, uint8_t end) {
  static uint8_t out[SubpacketFrameMost + 1];
  return Put(link, out, BuildSubpacket(data, n, end, link.Crc32Out, link.Escape, out));
}

void SendCancel(Link& link) {
  Put(link, CancelString.data(), CancelString.size(), false);
}

}  // namespace zm
