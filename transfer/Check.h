#pragma once
// The two block checks of the Xmodem family.
//
// CRC-16/XMODEM (polynomial x^16 + x^12 + x^5 + 1, initial 0, not
// reflected, no final XOR) in its augmented, table-driven form: Crc := 0,
// CrcStep over each data byte, then CrcStep twice with 0. Each byte enters at
// the low end; the table entry for the byte leaving at the high end corrects
// the rest, so a step costs one lookup. The checksum is the sum of the data
// bytes modulo 256.
#include <array>
#include <cstdint>

inline constexpr uint16_t CrcPolynomial = 0x1021;

namespace xferdetail {
// Entry i: the remainder of i * x^16 divided by the polynomial.
constexpr std::array<uint16_t, 256> BuildCrcTable() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t r = static_cast<uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit) {
      r = static_cast<uint16_t>((r & 0x8000) ? (r << 1) ^ CrcPolynomial : r << 1);
    }
    table[i] = r;
  }
  return table;
}
}  // namespace xferdetail

// 256 entries (512 bytes), computed by the compiler into initialised data.
inline constexpr std::array<uint16_t, 256> CrcTable = xferdetail::BuildCrcTable();

constexpr uint16_t CrcStep(uint8_t data, uint16_t crc) {
  return static_cast<uint16_t>((static_cast<uint16_t>(crc << 8) ^ CrcTable[crc >> 8]) ^ data);
}

constexpr uint8_t SumStep(uint8_t data, uint8_t sum) { return static_cast<uint8_t>(data + sum); }
