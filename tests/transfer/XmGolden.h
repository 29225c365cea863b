#pragma once
// Golden Xmodem data for the sender and the receiver tests: two data
// patterns with their check values, worked out independently of the engine
// (CRC-16/XMODEM as binascii.crc_hqx(data, 0) gives it, and the plain sum
// modulo 256), and the framing of a block around them.
#include <cstdint>
#include <vector>

#include "tests/support/ScriptedPeer.h"
#include "transfer/XferTypes.h"

namespace xmgolden {

using testsupport::Bytes;

struct Piece {
  Bytes Data;
  uint16_t Crc;
  uint8_t Sum;
};

// 128 bytes counting 0, 1, ... 127.
inline Piece Counting128() {
  Piece p{Bytes(128), 0xE80A, 0xC0};
  for (int i = 0; i < 128; ++i) p.Data[i] = static_cast<uint8_t>(i);
  return p;
}

// 1024 bytes with no repeating 128-byte piece: ((i * 193 + 71) >> 2) plus
// one for every multiple of 3.
inline uint8_t MixedByte(int i) {
  return static_cast<uint8_t>(((i * 193 + 71) >> 2) + (i % 3 == 0 ? 1 : 0));
}
inline Piece Mixed1024() {
  Piece p{Bytes(1024), 0xB669, 0x56};
  for (int i = 0; i < 1024; ++i) p.Data[i] = MixedByte(i);
  return p;
}
// The k-th 128-byte piece of Mixed1024, as the fall-back sends it.
inline Piece MixedPiece(int k) {
  static constexpr uint16_t Crcs[8] = {0xDEF1, 0x68F6, 0x7F83, 0x3939,
                                       0xEE74, 0xEE29, 0x7575, 0x701C};
  static constexpr uint8_t Sums[8] = {0xCB, 0xCB, 0xCA, 0xCB, 0xCB, 0xCA, 0xCB, 0xCB};
  Piece p{Bytes(128), Crcs[k], Sums[k]};
  for (int i = 0; i < 128; ++i) p.Data[i] = MixedByte(k * 128 + i);
  return p;
}

// A whole block on the line: header by size, number, complement, data,
// check. `crcFlip` spoils the CRC's low byte (or the sum).
inline Bytes Frame(uint8_t number, const Piece& p, bool crcMode, uint8_t crcFlip = 0) {
  Bytes b;
  b.push_back(p.Data.size() == 1024 ? STX : SOH);
  b.push_back(number);
  b.push_back(static_cast<uint8_t>(0xFF - number));
  b.insert(b.end(), p.Data.begin(), p.Data.end());
  if (crcMode) {
    b.push_back(static_cast<uint8_t>(p.Crc >> 8));
    b.push_back(static_cast<uint8_t>((p.Crc & 0xFF) ^ crcFlip));
  } else {
    b.push_back(static_cast<uint8_t>(p.Sum ^ crcFlip));
  }
  return b;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
inline Bytes Repeat(const Bytes& part, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline const Bytes Cancel = {CAN, CAN, CAN};

}  // namespace xmgolden
