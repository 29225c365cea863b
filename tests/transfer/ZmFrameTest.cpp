// The Zmodem frame builders: hex headers byte for byte as lrzsz writes
// them, binary headers and subpackets with both checks, and the escape
// rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transfer/private/ZmFileInfo.h"
#include "transfer/private/ZmFrame.h"

namespace {

using namespace zm;
using Bytes = std::vector<uint8_t>;

// BuildHexHeader returns the count of bytes it wrote, so the copy ends there and the size checks
// below see the true frame length, not the buffer's.
Bytes Hex(const Header& h) {
  uint8_t out[HexHeaderMost];
  return Bytes(out, out + BuildHexHeader(h, out));
}
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The literals are split after \x18 because B is itself a hex digit: written in one piece, the
// escape would swallow it and the digits behind it.
TEST(ZmFrameTest, HexHeadersAreThoseLrzszWrites) {
  // rz's first words, and sz's after its "rz\r", as they came on a line.
  EXPECT_EQ(Hex(FlagsHeader(ZRINIT, CANFDX | CANOVIO | CANFC32)),
            Text("**\x18" "B0100000023be50\r\x8a\x11"));
  EXPECT_EQ(Hex(PositionHeader(ZRQINIT, 0)), Text("**\x18" "B00000000000000\r\x8a\x11"));
  // The last word of an exchange has no XON behind it.
  const Bytes fin = Hex(PositionHeader(ZFIN, 0));
  // 20 is two pad bytes, ZDLE, the format letter, 14 hex digits (type, four position bytes, two
  // check bytes), CR and LF with the high bit set. A header with XON behind it, such as the two
  // above, has 21.
  EXPECT_EQ(fin.size(), 20u);
  EXPECT_EQ(fin.back(), 0x8A);
}

TEST(ZmFrameTest, ChecksAreTheStandardOnes) {
  const std::string check = "123456789";
  uint16_t c16 = 0;
  for (char ch : check) c16 = Crc16Update(c16, static_cast<uint8_t>(ch));
  EXPECT_EQ(c16, 0x31C3);  // CRC-16/XMODEM
  // Crc32Of hands back the running register without the final inversion, so the published check
  // value appears only after the complement. The 16-bit check starts from 0 and needs none.
  EXPECT_EQ(~Crc32Of(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
}

// Positions and flags index the same four bytes from opposite ends: ZP0 is P[0] and holds the low
// byte 0x78, while the first flag byte sits in P[3]. Mixing the two orders would still build a
// well-formed header, with the wrong meaning.
TEST(ZmFrameTest, PositionsTravelLowByteFirst) {
  const Header h = PositionHeader(ZRPOS, 0x12345678);
  EXPECT_EQ(h.P[ZP0], 0x78);
  EXPECT_EQ(h.P[ZP3], 0x12);
  EXPECT_EQ(h.Position(), 0x12345678u);
  EXPECT_EQ(FlagsHeader(ZFILE, ZCBIN).P[3], ZCBIN);  // ZF0 is the fourth byte
}

TEST(ZmFrameTest, EscapesWhatALineMayEatAndWhatTheReceiverAsks) {
  struct Case {
    uint8_t Byte;
    bool Plain, Controls;
  };
  // Plain is the result under the default rules, Controls under the receiver's request for all
  // control bytes. The high bit does not exempt a byte: 0x8D is 0x0D with that bit set and is
  // escaped like it, while 0xA0 matches a space and goes bare.
  const Case cases[] = {
      {ZDLE, true, true},  {0x10, true, true},  {0x11, true, true},  {0x13, true, true},
      {0x90, true, true},  {0x91, true, true},  {0x93, true, true},  {0x98, true, true},
      {0x00, false, true}, {0x0D, false, true}, {0x1F, false, true}, {0x8D, false, true},
      {0x7F, false, true}, {0xFF, false, true}, {0x20, false, false}, {'A', false, false},
      {0xA0, false, false}, {0x7E, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Byte));
    EXPECT_EQ(NeedsEscape(c.Byte, EscapeRules{}), c.Plain);
    EXPECT_EQ(NeedsEscape(c.Byte, EscapeRules{.Controls = true}), c.Controls);
  }
}

TEST(ZmFrameTest, SubpacketEscapesItsDataAndCheck) {
  uint8_t out[SubpacketFrameMost + 1];
  const uint8_t data[] = {'a', ZDLE, 0x7F, 0x11};
  const size_t n = BuildSubpacket(data, sizeof data, ZCRCW, false, EscapeRules{.Controls = true}, out);
  uint16_t crc = 0;
  for (uint8_t b : data) crc = Crc16Update(crc, b);
  crc = Crc16Update(crc, ZCRCW);
  const Bytes head(out, out + 8);
  // Eight bytes come before the end letter: one for the bare 'a', two for each of the three
  // escaped bytes, and the ZDLE that introduces the letter. 0x7F does not follow the XOR rule but
  // has its own letter, ZRUB0. The check above is taken over the four raw bytes and the end
  // letter, never over the escapes.
  EXPECT_EQ(head, (Bytes{'a', ZDLE, ZDLE ^ 0x40, ZDLE, ZRUB0, ZDLE, 0x11 ^ 0x40, ZDLE}));
  EXPECT_EQ(out[8], ZCRCW);
  // The check follows the end letter (high byte first, escaped as data),
  // and ZCRCW's XON comes last.
  EXPECT_EQ(out[n - 1], XON);
  Bytes check(out + 9, out + n - 1);
  Bytes plain;
  // The inner ++i steps onto the byte behind a ZDLE, so a pair yields one plain byte. XOR with
  // 0x40 does not undo ZRUB0, so other test data must not give a check byte that is sent that way.
  for (size_t i = 0; i < check.size(); ++i) {
    plain.push_back(check[i] == ZDLE ? static_cast<uint8_t>(check[++i] ^ 0x40) : check[i]);
  }
  EXPECT_EQ(plain, (Bytes{static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)}));
}

TEST(ZmFrameTest, BinaryHeaderCarriesTheCheckItWasAskedFor) {
  uint8_t out[BinHeaderMost];
  const Header h = PositionHeader(ZDATA, 1024);
  // The 3 are pad, ZDLE and format letter, the 5 are type and position, the 4 are the CRC-32. 1024
  // travels as 00 04 00 00, and the default rules escape none of these.
  EXPECT_EQ(BuildBinHeader(h, true, {}, out), 3u + 5 + 4);  // nothing here needs escaping
  EXPECT_EQ(out[2], ZBIN32);
  // Running the CRC over type, position and the check itself gives the same constant for an
  // undamaged frame. The nine bytes can be read straight from the buffer only because none was
  // escaped.
  EXPECT_EQ(Crc32Of(out + 3, 9), 0xDEBB20E3u);  // the good frame's residue
  EXPECT_EQ(BuildBinHeader(h, false, {}, out), 3u + 5 + 2);
  EXPECT_EQ(out[2], ZBIN);
}

TEST(ZmFileInfoTest, BuildsWhatSzSends) {
  uint8_t out[256];
  const size_t n = BuildFileInfo("my file.txt", 3000, 012345670123, 2, 5000, out, sizeof out);
  const std::string s(reinterpret_cast<char*>(out), n);
  // The length is given because the text holds NULs: 11 for the name, 1 for its NUL, 32 for the
  // fields and 1 for the last NUL make 45. The time is an octal literal above and comes out with
  // the same octal digits.
  EXPECT_EQ(s, std::string("my file.txt\0" "3000 12345670123 100644 0 2 5000\0", 45));
  // A name that cannot fit the 256-byte buffer gives 0, not a shortened block.
  EXPECT_EQ(BuildFileInfo(std::string(300, 'x'), 1, 0, 1, 1, out, sizeof out), 0u);
}

TEST(ZmFileInfoTest, ReadsNamesAndSizesByTheBatchRules) {
  struct Case {
    std::string Sent;
    YmHeaderKind Kind;
    std::string Name;
    std::optional<int64_t> Size;
  };
  const std::string longName(4096, 'n');
  // Literals are split after \0 so that a following digit is not read as part of the octal escape,
  // and the explicit lengths keep the NUL. 2147483648 is the first size past the signed 32-bit
  // range and is refused.
  const Case cases[] = {
      {std::string("a.txt\0" "12 0 0", 12), YmHeaderKind::File, "a.txt", 12},
      {std::string("../x\0" "5", 6), YmHeaderKind::File, "x", 5},
      {std::string("/etc/passwd\0" "5", 13), YmHeaderKind::File, "passwd", 5},
      {std::string("C:\\DOS\\A.BAT\0" "1", 14), YmHeaderKind::File, "A.BAT", 1},
      {std::string("ctl\x1b[2J\0" "1", 10), YmHeaderKind::File, "ctl_[2J", 1},
      {std::string("nosize\0", 7), YmHeaderKind::File, "nosize", std::nullopt},
      {std::string("neg\0" "-1", 6), YmHeaderKind::Refused, "neg", std::nullopt},
      {std::string("huge\0" "99999999999", 16), YmHeaderKind::Refused, "huge", std::nullopt},
      {std::string("2GiB\0" "2147483648", 15), YmHeaderKind::Refused, "2GiB", std::nullopt},
      {std::string(".bashrc\0" "5", 10), YmHeaderKind::File, "$bashrc", 5},
      {std::string("\0" "5", 2), YmHeaderKind::Refused, "", std::nullopt},
      {std::string("dir/\0" "5", 6), YmHeaderKind::Refused, "", std::nullopt},
      {std::string("..\0" "5", 4), YmHeaderKind::Refused, "$.", 5},
      {longName + std::string("\0" "5", 2), YmHeaderKind::Refused, std::string(80, 'n'), 5},
      {std::string("no nul at all"), YmHeaderKind::File, "no nul at all", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sent.substr(0, 40));
    const FileInfo info =
        ReadFileInfo(reinterpret_cast<const uint8_t*>(c.Sent.data()), c.Sent.size());
    EXPECT_EQ(info.Take.Kind, c.Kind);
    EXPECT_EQ(info.Take.Name, c.Name);
    // Sizes are compared for accepted files only, so those listed in Refused rows have no effect.
    if (c.Kind == YmHeaderKind::File) {
      EXPECT_EQ(info.Take.Size, c.Size);
    }
  }
}

TEST(ZmFileInfoTest, NamesComeOutAsTheYmodemBatchStoresThem) {
  // Whatever rules the batch's reading of a name holds (dot-files too),
  // the Zmodem receiver stores under the same name.
  for (const std::string name : {".bashrc", "..hidden", "a b", "x\x7fy", ".", "~"}) {
    SCOPED_TRACE(name);
    // The zeroed block supplies the NUL behind the name and leaves the size out. The Zmodem text
    // does carry a size, so only name and kind are compared.
    uint8_t block[YmHeaderSize] = {};
    std::copy(name.begin(), name.end(), block);
    const std::string sent = name + std::string("\0" "7", 2);
    const FileInfo info = ReadFileInfo(reinterpret_cast<const uint8_t*>(sent.data()), sent.size());
    const YmHeaderInfo ym = YmReadHeader(block);
    EXPECT_EQ(info.Take.Name, ym.Name);
    EXPECT_EQ(info.Take.Kind, ym.Kind);
  }
}

}  // namespace
