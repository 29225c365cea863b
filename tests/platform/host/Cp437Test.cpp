/*
 * Checks the code page 437 conversions to and from Unicode, and the plain ASCII fallback, with
 * known glyphs and with sweeps over the byte range.
 */
#include "platform/host/Cp437.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp437, GlyphsSpotChecks) {
  struct Case {
    uint8_t code;
    char32_t unicode;
  };
  const Case cases[] = {
      {0x00, U' '},      {0x20, U' '},      {'A', U'A'},       {0x7E, U'~'},
      {0x01, U'\u263A'}, {0x07, U'\u2022'}, {0x1B, U'\u2190'}, {0x7F, U'\u2302'},
      {0x80, U'\u00C7'}, {0xB3, U'\u2502'}, {0xBA, U'\u2551'}, {0xBB, U'\u2557'},
      {0xBF, U'\u2510'}, {0xC0, U'\u2514'}, {0xC4, U'\u2500'}, {0xC9, U'\u2554'},
      {0xCD, U'\u2550'}, {0xD9, U'\u2518'}, {0xDA, U'\u250C'}, {0xDB, U'\u2588'},
      {0xB0, U'\u2591'}, {0xE1, U'\u00DF'}, {0xFA, U'\u00B7'}, {0xFE, U'\u25A0'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc::Cp437ToUnicode(c.code), c.unicode) << std::hex << int(c.code);
  }
}

TEST(Cp437, EveryCodeButZeroComesBackFromItsGlyph) {
  // Starts at 1 because 0x00 and 0x20 both show as a space, and a space can come back as only one
  // code, 0x20. The counter is an int since a uint8_t would wrap from 255 to 0 and never end the
  // loop.
  for (int c = 1; c < 256; ++c) {
    const auto code = static_cast<uint8_t>(c);
    EXPECT_EQ(pc::UnicodeToCp437(pc::Cp437ToUnicode(code)), code) << c;
  }
  EXPECT_EQ(pc::UnicodeToCp437(U'\u20AC'), std::nullopt) << "the euro sign is not in the set";
}

TEST(Cp437, AsciiStandInsArePrintableAndKeepTheBoxShape) {
  for (int c = 0; c < 256; ++c) {
    const char ch = pc::Cp437ToAscii(static_cast<uint8_t>(c));
    // Accepts 0x20 to 0x7E, so no control code or DEL can reach a terminal through the fallback.
    EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << c;
  }
  EXPECT_EQ(pc::Cp437ToAscii(0xC4), '-');
  EXPECT_EQ(pc::Cp437ToAscii(0xB3), '|');
  EXPECT_EQ(pc::Cp437ToAscii(0xBA), '|');
  EXPECT_EQ(pc::Cp437ToAscii(0xCD), '=');
  EXPECT_EQ(pc::Cp437ToAscii(0xDA), '+');
  EXPECT_EQ(pc::Cp437ToAscii(0xC9), '+');
  EXPECT_EQ(pc::Cp437ToAscii(0x82), 'e');
}

}  // namespace
