#pragma once
// Golden Ymodem data for the batch sender, receiver and header tests: header
// blocks written out by hand with their CRCs from binascii.crc_hqx(block, 0),
// an independent bitwise CRC-16/XMODEM for file data of any length, and the
// file contents the tests send.
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/transfer/XmGolden.h"

namespace ymgolden {

using testsupport::Bytes;
using xmgolden::Piece;

// A header's leading bytes: the name, NUL, then the rest (size text ...).
inline std::string Hdr(std::string_view name, std::string_view rest) {
  return std::string(name) + '\0' + std::string(rest);
}

// 128 bytes: the text (NULs included) and NUL bytes after it.
inline Bytes HeaderBlock(std::string_view text) {
  Bytes b(text.begin(), text.end());
  b.resize(128, 0);
  return b;
}

struct GoldenHeader {
  std::string Text;  // the block's leading bytes
  uint16_t Crc;
  uint8_t Sum;
  Piece Block() const { return Piece{HeaderBlock(Text), Crc, Sum}; }
};

inline const GoldenHeader HeaderA1025{std::string("A.TXT\0" "1025 ", 11), 0xC8DC, 0x57};
inline const GoldenHeader HeaderReadme1500{std::string("README.TXT\0" "1500 ", 16), 0xA0E8, 0xC2};
// What lrzsz's sb sends: name, NUL, size, modification time and mode in
// octal, then serial number, files left and bytes left.
inline const GoldenHeader HeaderSbOneBin{
    std::string("one.bin\0" "1 15311626013 100644 0 1 1", 34), 0x9163, 0x68};
inline const GoldenHeader HeaderEndOfBatch{std::string(), 0x0000, 0x00};

// CRC-16/XMODEM bit by bit: polynomial 0x1021, start 0, no reflection.
inline uint16_t BitwiseCrc(const Bytes& data) {
  uint16_t crc = 0;
  for (uint8_t byte : data) {
    crc = static_cast<uint16_t>(crc ^ (byte << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
  }
  return crc;
}
inline Piece PieceOf(Bytes data) {
  uint8_t sum = 0;
  for (uint8_t b : data) sum = static_cast<uint8_t>(sum + b);
  const uint16_t crc = BitwiseCrc(data);
  return Piece{std::move(data), crc, sum};
}

// File contents: n bytes of a pattern that differs from piece to piece.
inline std::string Content(size_t n, uint8_t seed = 0) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251 + seed) & 0xFF);
  return s;
}

// The k-th 1024-byte piece of content, zeros after its end.
inline Piece PieceOfContent(const std::string& content, size_t k, size_t size = 1024) {
  Bytes b(size, 0);
  for (size_t i = 0; i < size && k * size + i < content.size(); ++i) {
    b[i] = static_cast<uint8_t>(content[k * size + i]);
  }
  return PieceOf(std::move(b));
}

}  // namespace ymgolden
