// The block checks: CRC-16/XMODEM by table steps, and the 8-bit sum.
#include "transfer/Check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The block check as the engine computes it: Crc := 0, a step per byte, two
// steps with 0.
uint16_t BlockCrc(const std::vector<uint8_t>& data) {
  uint16_t crc = 0;
  for (uint8_t b : data) crc = CrcStep(b, crc);
  crc = CrcStep(0, crc);
  return CrcStep(0, crc);
}

// CRC-16/XMODEM bit by bit, the plain (not augmented) way.
uint16_t BitwiseCrc(const std::vector<uint8_t>& data) {
  uint16_t crc = 0;
  for (uint8_t b : data) {
    crc = static_cast<uint16_t>(crc ^ (b << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
  }
  return crc;
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

struct CrcCase {
  std::vector<uint8_t> Data;
  uint16_t Expected;
};

TEST(Check, BlockCrcKnownValues) {
  const CrcCase cases[] = {
      {{}, 0x0000},
      {{0x01}, 0x1021},
      {Bytes("123456789"), 0x31C3},
  };
  for (const CrcCase& c : cases) EXPECT_EQ(BlockCrc(c.Data), c.Expected) << c.Data.size();
}

TEST(Check, TableIsTheRemainderOfEachByteTimesXTo16) {
  static_assert(CrcTable[0] == 0 && CrcTable[1] == 0x1021, "computed at compile time");
  static_assert(sizeof(CrcTable) == 512);
  for (uint32_t i = 0; i < 256; ++i) {
    // Long division of i * x^16 by x^16 + x^12 + x^5 + 1.
    uint32_t r = i << 16;
    for (int bit = 23; bit >= 16; --bit) {
      if (r & (1u << bit)) r ^= 0x11021u << (bit - 16);
    }
    EXPECT_EQ(CrcTable[i], r) << "entry " << i;
  }
}

TEST(Check, BlockCrcAgreesWithBitwiseCrcOverBlocks) {
  uint32_t seed = 12345;
  for (size_t size : {size_t{1}, size_t{2}, size_t{127}, size_t{128}, size_t{1024}}) {
    std::vector<uint8_t> data(size);
    for (uint8_t& b : data) {
      seed = seed * 1103515245u + 12345u;
      b = static_cast<uint8_t>(seed >> 16);
    }
    EXPECT_EQ(BlockCrc(data), BitwiseCrc(data)) << size;
  }
  EXPECT_EQ(BlockCrc(std::vector<uint8_t>(128, 0x1A)), BitwiseCrc(std::vector<uint8_t>(128, 0x1A)));
}

TEST(Check, SumIsModulo256) {
  EXPECT_EQ(SumStep(200, 100), 44);
  EXPECT_EQ(SumStep(0, 0), 0);
  EXPECT_EQ(SumStep(255, 1), 0);
  uint8_t sum = 0;
  for (uint8_t b : Bytes("123456789")) sum = SumStep(b, sum);
  EXPECT_EQ(sum, (49 + 50 + 51 + 52 + 53 + 54 + 55 + 56 + 57) % 256);
}

}  // namespace
