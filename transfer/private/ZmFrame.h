#pragma once
// Internal to the Zmodem layer: the frames on the line and their checks.
//
// How it works
// - A header is a frame type and four bytes. Positions travel in them low
//   byte first (ZP0..ZP3); flags are named from the other end (ZF0 is the
//   fourth byte, ZF3 the first).
// - Hex headers ("**", ZDLE, 'B', fourteen lowercase hex digits of type,
//   the four bytes and the CRC-16, CR, LF with bit 7 set, XON) are what a
//   receiver sends; binary headers (ZPAD, ZDLE, 'A' or 'C', the type, the
//   four bytes and a CRC-16 or CRC-32, every byte escaped) carry a sender's
//   frames, and a data subpacket follows ZFILE, ZDATA, ZSINIT and ZCOMMAND.
// - Escaping: ZDLE, then the byte with bit 6 flipped. ZDLE itself, DLE, XON
//   and XOFF (with and without bit 7) always go so; every other control
//   byte, 0x7F and 0xFF too when the receiver asks (ESCCTL). A subpacket
//   ends with ZDLE and its end letter, then its check (escaped), which
//   covers the data and the end letter.
// - Pure functions, no state, no I/O: the line side is transfer/private/
//   ZmLine.h.
#include <array>
#include <cstddef>
#include <cstdint>

#include "transfer/Check.h"

namespace zm {

// Framing bytes.
inline constexpr uint8_t ZPAD = '*';
inline constexpr uint8_t ZDLE = 0x18;  // also CAN
inline constexpr uint8_t ZDLEE = ZDLE ^ 0x40;
inline constexpr uint8_t ZBIN = 'A';    // binary header, CRC-16
inline constexpr uint8_t ZHEX = 'B';    // hex header, CRC-16
inline constexpr uint8_t ZBIN32 = 'C';  // binary header, CRC-32
inline constexpr uint8_t EscapeFlip = 0x40;
inline constexpr uint8_t XON = 0x11;
inline constexpr uint8_t XOFF = 0x13;
inline constexpr uint8_t DLE = 0x10;
inline constexpr uint8_t CR = 0x0D;
inline constexpr uint8_t LF = 0x0A;
inline constexpr uint8_t HighBit = 0x80;
inline constexpr uint8_t BS = 0x08;

// Subpacket ends.
inline constexpr uint8_t ZCRCE = 'h';  // end of frame, header follows
inline constexpr uint8_t ZCRCG = 'i';  // frame goes on, no answer
inline constexpr uint8_t ZCRCQ = 'j';  // frame goes on, ZACK expected
inline constexpr uint8_t ZCRCW = 'k';  // end of frame, ZACK expected
inline constexpr uint8_t ZRUB0 = 'l';  // escaped 0x7F
inline constexpr uint8_t ZRUB1 = 'm';  // escaped 0xFF

// Frame types.
enum FrameType : uint8_t {
  ZRQINIT = 0,
  ZRINIT = 1,
  ZSINIT = 2,
  ZACK = 3,
  ZFILE = 4,
  ZSKIP = 5,
  ZNAK = 6,
  ZABORT = 7,
  ZFIN = 8,
  ZRPOS = 9,
  ZDATA = 10,
  ZEOF = 11,
  ZFERR = 12,
  ZCRC = 13,
  ZCHALLENGE = 14,
  ZCOMPL = 15,
  ZCAN = 16,
  ZFREECNT = 17,
  ZCOMMAND = 18,
  ZSTDERR = 19,
};
inline constexpr uint8_t FrameTypeLast = ZSTDERR;

// Bytes of a header by their names.
inline constexpr size_t ZP0 = 0, ZP1 = 1, ZP2 = 2, ZP3 = 3;
inline constexpr size_t ZF0 = 3, ZF1 = 2, ZF2 = 1, ZF3 = 0;

// ZRINIT's ZF0: what the receiver can do and asks for.
inline constexpr uint8_t CANFDX = 0x01;   // full duplex
inline constexpr uint8_t CANOVIO = 0x02;  // receives while writing to disk
inline constexpr uint8_t CANFC32 = 0x20;  // takes CRC-32 frames
inline constexpr uint8_t ESCCTL = 0x40;   // wants every control byte escaped
inline constexpr uint8_t ESC8 = 0x80;     // wants bytes with bit 7 escaped
// ZSINIT's ZF0.
inline constexpr uint8_t TESCCTL = 0x40;
// ZFILE's ZF0: conversion.
inline constexpr uint8_t ZCBIN = 1;
inline constexpr uint8_t ZCRESUM = 3;

// A subpacket's data, at most.
inline constexpr size_t SubpacketMost = 8192;
// The data subpackets a sender sends: this long on a clean line, shorter
// after errors.
inline constexpr size_t SubpacketLong = 1024;
inline constexpr size_t SubpacketShort = 128;

struct Header {
  uint8_t Type = ZRQINIT;
  std::array<uint8_t, 4> P{};
  uint32_t Position() const {
    return static_cast<uint32_t>(P[ZP0]) | static_cast<uint32_t>(P[ZP1]) << 8 |
           static_cast<uint32_t>(P[ZP2]) << 16 | static_cast<uint32_t>(P[ZP3]) << 24;
  }
};
Header PositionHeader(uint8_t type, uint32_t position);
Header FlagsHeader(uint8_t type, uint8_t f0, uint8_t f1 = 0, uint8_t f2 = 0, uint8_t f3 = 0);

// CRC-16/XMODEM, not augmented: the Xmodem family's table, one step a byte.
constexpr uint16_t Crc16Update(uint16_t crc, uint8_t b) {
  return static_cast<uint16_t>((crc << 8) ^ CrcTable[static_cast<uint8_t>((crc >> 8) ^ b)]);
}

// CRC-32 as Ethernet and zip use it (reflected polynomial 0xEDB88320,
// start and final XOR all ones); sent low byte first.
namespace detail {
constexpr std::array<uint32_t, 256> BuildCrc32Table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    t[i] = r;
  }
  return t;
}
}  // namespace detail
inline constexpr std::array<uint32_t, 256> Crc32Table = detail::BuildCrc32Table();
inline constexpr uint32_t Crc32Start = 0xFFFFFFFFu;
constexpr uint32_t Crc32Update(uint32_t crc, uint8_t b) {
  return (crc >> 8) ^ Crc32Table[static_cast<uint8_t>(crc ^ b)];
}
uint32_t Crc32Of(const uint8_t* data, size_t n, uint32_t crc = Crc32Start);

// The escape rules of one exchange.
struct EscapeRules {
  bool Controls = false;  // ESCCTL: every control byte, 0x7F and 0xFF too
};
bool NeedsEscape(uint8_t b, const EscapeRules& rules);

// Builders: each writes into out (which has room for the most a frame can
// take) and answers the number of bytes written.
inline constexpr size_t HexHeaderMost = 4 + 14 + 3;
inline constexpr size_t BinHeaderMost = 3 + 2 * (1 + 4 + 4);
inline constexpr size_t SubpacketFrameMost = 2 * SubpacketMost + 2 + 2 * 4;
size_t BuildHexHeader(const Header& h, uint8_t* out);
size_t BuildBinHeader(const Header& h, bool crc32, const EscapeRules& rules, uint8_t* out);
size_t BuildSubpacket(const uint8_t* data, size_t n, uint8_t end, bool crc32,
                      const EscapeRules& rules, uint8_t* out);

// The cancel: eight CANs, then as many backspaces to rub them out of a
// terminal that shows them.
inline constexpr size_t CancelCans = 8;
inline constexpr std::array<uint8_t, 2 * CancelCans> CancelString = {
    ZDLE, ZDLE, ZDLE, ZDLE, ZDLE, ZDLE, ZDLE, ZDLE, BS, BS, BS, BS, BS, BS, BS, BS};
// Five CANs in a row end an exchange.
inline constexpr int CansToCancel = 5;

}  // namespace zm
