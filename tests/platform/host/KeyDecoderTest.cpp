/*
 * Drives a KeyDecoder with byte strings and made-up times, and compares the keys it appends to the
 * caller's vector with expected lists. Time reaches the decoder only as an argument of Feed and
 * Tick, so no test sleeps and the escape delay can be checked to the millisecond. Most tables go
 * through Check, which looks at the keys once after feeding and again after a Tick far beyond the
 * delay. Comparisons are made on the text from Describe, so a failure prints both key lists. The
 * last tests use seeded random streams in place of tables.
 */
#include "platform/host/KeyDecoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using pc::BiosKey;
using pc::HostKey;
using pc::KeyDecoder;
using pc::MouseEvent;
using Keys = std::vector<HostKey>;

HostKey K(uint8_t ascii, uint8_t scan) { return HostKey::Of(BiosKey{ascii, scan}); }
HostKey X(uint8_t scan) { return K(0, scan); }
// An extended key with the shift flags held (Shift, Ctrl, Alt).
constexpr uint8_t S = pc::shift::LeftShift, C = pc::shift::Ctrl, A = pc::shift::Alt;
HostKey X(uint8_t scan, uint8_t shifts) { return HostKey::Of(BiosKey{0, scan, shifts}); }
HostKey M(MouseEvent e) { return HostKey::Of(e); }

// The tables hold C strings, which end at their first NUL, so byte 0 cannot be tested through
// them.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Equality in these tests means equal text: kind, ASCII, scan code and shift flags for a key, the
// event number for a mouse report.
std::string Describe(const Keys& keys) {
  std::string text;
  for (const HostKey& k : keys) {
    char buf[32];
    if (k.What == HostKey::Kind::Mouse) {
      std::snprintf(buf, sizeof buf, "mouse %d ", static_cast<int>(k.Mouse));
    } else {
      std::snprintf(buf, sizeof buf, "(%02X,%02X) ", k.Key.Ascii, k.Key.Scan);
      // "(00,48) " is exactly 8 characters, so the flags are written over its terminating NUL and
      // the text goes on from there.
      if (k.Key.Shifts != 0) std::snprintf(buf + 8, sizeof buf - 8, "+%02X ", k.Key.Shifts);
    }
    text += buf;
  }
  return text;
}

constexpr uint64_t Later = 1000;  // long after any delay

struct Case {
  const char* bytes;
  Keys keys;
  bool waits = false;  // the last keys come only once the delay has run out
};

// Each case gets a fresh decoder, so bytes held by one cannot leak into the next.
void Check(const std::vector<Case>& cases, pc::KeyDecoderOptions options = {}) {
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    KeyDecoder decoder(options);
    Keys out;
    decoder.Feed(Bytes(c.bytes), 0, out);
    if (c.waits) {
      // Strictly fewer keys than expected may be out before the delay. The check is fatal because
      // the next line takes out.size() elements from c.keys and would run past its end if there
      // were more.
      ASSERT_LT(out.size(), c.keys.size()) << Describe(out);
      EXPECT_EQ(Describe(out), Describe(Keys(c.keys.begin(), c.keys.begin() + out.size())));
      EXPECT_TRUE(decoder.DeadlineMs().has_value());
    } else {
      // Without waits the whole result must be there before any Tick: a sequence that is complete
      // may not sit until the delay runs out.
      EXPECT_EQ(Describe(out), Describe(c.keys));
    }
    // After the delay the list must be complete, with no key added in the cases that were already
    // finished and no deadline left over.
    decoder.Tick(Later, out);
    EXPECT_EQ(Describe(out), Describe(c.keys));
    EXPECT_FALSE(decoder.DeadlineMs().has_value());
  }
}

TEST(KeyDecoder, PlainAndControlKeysCarryTheirScanCodes) {
  Check({
      {"a", {K('a', 0x1E)}},
      {"Q", {K('Q', 0x10)}},
      {"1", {K('1', 0x02)}},
      {"!", {K('!', 0x02)}},
      {"/", {K('/', 0x35)}},
      {" ", {K(' ', 0x39)}},
      {"\r", {K(13, 0x1C)}},
      {"\x7f", {K(8, 0x0E)}},
      {"\x08", {K(8, 0x0E)}},
      {"\t", {K(9, 0x0F)}},
      {"\x01", {K(1, 0x1E)}},
      {"\x11", {K(0x11, 0x10)}},
  });
  KeyDecoder decoder;
  Keys out;
  const uint8_t nul = 0;
  // Fed as a one-byte span, since a C string cannot carry the NUL.
  decoder.Feed({&nul, 1}, 0, out);
  EXPECT_EQ(Describe(out), Describe({X(0x03)})) << "Ctrl-@ is the BIOS's ASCII 0, scan 3";
}

TEST(KeyDecoder, FunctionKeysInEveryTerminalsForm) {
  // The numbers before ~ have gaps: F5 is 15 but F6 is 17, and F10 is 21 but F11 is 23. Number 25
  // stands for F13, given as Shift-F3: shifted F1 is 0x54, so F3 is 0x54 + 2 = 0x56.
  Check({
      {"\x1bOP", {X(0x3B)}},     {"\x1bOQ", {X(0x3C)}},     {"\x1bOR", {X(0x3D)}},
      {"\x1bOS", {X(0x3E)}},     {"\x1b[11~", {X(0x3B)}},   {"\x1b[14~", {X(0x3E)}},
      {"\x1b[15~", {X(0x3F)}},   {"\x1b[17~", {X(0x40)}},   {"\x1b[18~", {X(0x41)}},
      {"\x1b[19~", {X(0x42)}},   {"\x1b[20~", {X(0x43)}},   {"\x1b[21~", {X(0x44)}},
      {"\x1b[23~", {X(0x85)}},   {"\x1b[24~", {X(0x86)}},   {"\x1b[[A", {X(0x3B)}},
      {"\x1b[[B", {X(0x3C)}},    {"\x1b[[E", {X(0x3F)}},    {"\x1b[25~", {X(0x56, S)}},
  });
}

TEST(KeyDecoder, NavigationKeys) {
  Check({
      {"\x1b[A", {X(0x48)}}, {"\x1bOA", {X(0x48)}}, {"\x1b[B", {X(0x50)}}, {"\x1bOB", {X(0x50)}},
      {"\x1b[C", {X(0x4D)}}, {"\x1b[D", {X(0x4B)}}, {"\x1bOD", {X(0x4B)}}, {"\x1b[H", {X(0x47)}},
      {"\x1bOH", {X(0x47)}}, {"\x1b[1~", {X(0x47)}}, {"\x1b[7~", {X(0x47)}}, {"\x1b[F", {X(0x4F)}},
      {"\x1bOF", {X(0x4F)}}, {"\x1b[4~", {X(0x4F)}}, {"\x1b[8~", {X(0x4F)}}, {"\x1b[5~", {X(0x49)}},
      {"\x1b[6~", {X(0x51)}}, {"\x1b[2~", {X(0x52)}}, {"\x1b[3~", {X(0x53)}}, {"\x1b[Z", {X(0x0F, S)}},
  });
}

TEST(KeyDecoder, ModifiersGiveTheBiosShiftCtrlAndAltCodes) {
  // The modifier parameter is 1 plus a sum of Shift 1, Alt 2 and Ctrl 4. So 6 is 1 + 1 + 4,
  // Ctrl-Shift, and 7 is 1 + 2 + 4, Ctrl-Alt. The scan code changes with Ctrl or Alt, while the
  // flags keep what was held.
  Check({
      {"\x1b[1;5A", {X(0x8D, C)}},       // Ctrl-Up
      {"\x1b[1;2A", {X(0x48, S)}},       // Shift-Up is Up, with Shift held
      {"\x1b[1;6B", {X(0x91, S | C)}},   // Ctrl-Shift-Down
      {"\x1b[1;3D", {X(0x9B, A)}},       // Alt-Left
      {"\x1b[1;5C", {X(0x74, C)}},       // Ctrl-Right
      {"\x1b[1;2P", {X(0x54, S)}},       // Shift-F1
      {"\x1bO5P", {X(0x5E, C)}},         // Ctrl-F1, old xterm
      {"\x1b[15;5~", {X(0x62, C)}},      // Ctrl-F5
      {"\x1b[21;3~", {X(0x71, A)}},      // Alt-F10
      {"\x1b[24;3~", {X(0x8C, A)}},      // Alt-F12
      {"\x1b[5;5~", {X(0x84, C)}},       // Ctrl-PgUp
      {"\x1b[3;7~", {X(0xA3, C | A)}},   // Ctrl-Alt-Del: Alt wins
      {"\x1b[1;1A", {X(0x48)}},          // modifier 1: none
  });
}

TEST(KeyDecoder, AltAsEscPrefix) {
  // Some literals are split after \x1b because a hex escape swallows any hex digits that follow:
  // "\x1bd" would be read as one escape, not ESC and d.
  Check({
      {"\x1bq", {X(0x10)}}, {"\x1bQ", {X(0x10)}}, {"\x1b" "d", {X(0x20)}}, {"\x1bu", {X(0x16)}},
      {"\x1bi", {X(0x17)}}, {"\x1bo", {X(0x18)}}, {"\x1b" "1", {X(0x78)}},
      {"\x1b" "0", {X(0x81)}}, {"\x1b=", {X(0x83)}}, {"\x1b\x7f", {X(0x0E)}},
      {"\x1b\r", {X(0x1C)}},
      {"\x1b ", {K(27, 0x01), K(' ', 0x39)}},  // no Alt code: ESC, then the key
      {"\x1bO", {X(0x18)}, true},                // Alt-O, told from SS3 by the delay
      {"\x1b[", {X(0x1A)}, true},                // Alt-[
  });
}

TEST(KeyDecoder, LoneEscapeWaitsForTheDelay) {
  Check({
      {"\x1b", {K(27, 0x01)}, true},
      {"\x1b\x1b", {K(27, 0x01), K(27, 0x01)}, true},
      {"\x1b\x1b[A", {K(27, 0x01), X(0x48)}},
  });
  KeyDecoder decoder;
  Keys out;
  decoder.Feed(Bytes("\x1b"), 100, out);
  ASSERT_EQ(decoder.DeadlineMs(), 100 + pc::KeyDecoderOptions{}.EscDelayMs);
  // The bound is inclusive: one millisecond before the deadline nothing comes out, at the deadline
  // itself the ESC does.
  decoder.Tick(*decoder.DeadlineMs() - 1, out);
  EXPECT_TRUE(out.empty());
  decoder.Tick(*decoder.DeadlineMs(), out);
  EXPECT_EQ(Describe(out), Describe({K(27, 0x01)}));
}

TEST(KeyDecoder, SequencesSplitAcrossReadsDecodeWhileBytesKeepComing) {
  struct Timed {
    const char* bytes;
    uint64_t at;
  };
  struct SplitCase {
    std::vector<Timed> reads;
    Keys keys;
  };
  // The delay runs from the latest byte, not the first: F5 takes 120 ms in steps of 30 and still
  // decodes. The pair at 39 and 40 ms pins the limit, since a byte arriving at 40 is already too
  // late to join the ESC.
  const SplitCase cases[] = {
      {{{"\x1b", 0}, {"[", 10}, {"A", 20}}, {X(0x48)}},
      {{{"\x1b", 0}, {"[", 30}, {"1", 60}, {"5", 90}, {"~", 120}}, {X(0x3F)}},
      {{{"\x1b", 0}, {"q", 39}}, {X(0x10)}},
      {{{"\x1b", 0}, {"q", 40}}, {K(27, 0x01), K('q', 0x10)}},
      {{{"\x1b", 0}, {"[A", 100}}, {K(27, 0x01), K('[', 0x1A), K('A', 0x1E)}},
      {{{"\xc3", 0}, {"\xa9", 5}}, {K(0x82, 0)}},
  };
  for (const SplitCase& c : cases) {
    KeyDecoder decoder;
    Keys out;
    // No Tick comes between the reads, so Feed itself must release what has expired before it
    // looks at the new bytes.
    for (const Timed& read : c.reads) decoder.Feed(Bytes(read.bytes), read.at, out);
    decoder.Tick(Later, out);
    EXPECT_EQ(Describe(out), Describe(c.keys)) << testing::PrintToString(c.reads[0].bytes);
  }
}

TEST(KeyDecoder, MetaBitIsAltWhenTheByteIsNoUtf8) {
  // The key is the byte less 0x80: 0xF1 - 0x80 = 0x71, the letter q. With UTF-8 off there is
  // nothing to wait for, so the key comes at once.
  Check({{"\xf1", {X(0x10)}}, {"\xe4", {X(0x20)}}, {"\xf5", {X(0x16)}}, {"\xef", {X(0x18)}}},
        {.Utf8 = false});
  Check({
      {"\xf5", {X(0x16)}},                    // never a UTF-8 lead byte
      {"\xf1", {X(0x10)}, true},              // could start a character: waits
      {"\xe9" "a", {X(0x17), K('a', 0x1E)}},  // a lead byte without its continuation
  });
}

TEST(KeyDecoder, Utf8CharactersBecomeCodePage437Codes) {
  // A character without a code is swallowed whole. Its three bytes must not fall back to being Alt
  // keys.
  Check({
      {"\xc3\xa9", {K(0x82, 0)}},      // é
      {"\xe2\x94\x80", {K(0xC4, 0)}},  // box line
      {"\xc2\xb7", {K(0xFA, 0)}},      // middle dot
      {"\xe2\x82\xac", {}},            // the euro sign has no code
  });
}

TEST(KeyDecoder, KeypadInApplicationMode) {
  // The final letter is the character plus 0x40: p is 0x70, giving 0x30, the digit 0. The scan
  // codes are those of the keypad, so 0 has 0x52 and not the top row's code.
  Check({{"\x1bOM", {K(13, 0x1C)}}, {"\x1bOp", {K('0', 0x52)}}, {"\x1bOy", {K('9', 0x49)}},
         {"\x1bOk", {K('+', 0x4E)}}});
}

TEST(KeyDecoder, SgrMouseReports) {
  // In the button number 32 marks motion, 64 the wheel and 16 Ctrl. The old form adds 32 to each
  // value: the letter a is 97, so 65, wheel down. The x after that report shows that exactly three
  // bytes are taken.
  Check({
      {"\x1b[<0;10;5M", {M(MouseEvent::LeftButton)}},
      {"\x1b[<0;10;5m", {}},
      {"\x1b[<2;1;1M", {M(MouseEvent::RightButton)}},
      {"\x1b[<64;1;1M", {M(MouseEvent::Up)}},
      {"\x1b[<65;1;1M", {M(MouseEvent::Down)}},
      {"\x1b[<32;3;3M", {}},
      {"\x1b[<1;1;1M", {}},
      {"\x1b[<16;1;1M", {M(MouseEvent::LeftButton)}},  // with Ctrl
      // the old encoding: ESC [ M and button, column, row as bytes + 32
      {"\x1b[M !!", {M(MouseEvent::LeftButton)}},
      {"\x1b[M\"!!", {M(MouseEvent::RightButton)}},
      {"\x1b[M#!!", {}},  // release
      {"\x1b[Ma!!x", {M(MouseEvent::Down), K('x', 0x2D)}},
  });
}

TEST(KeyDecoder, UnknownAndBrokenSequencesAreDroppedWhole) {
  // A control byte inside a sequence breaks it off but is still decoded itself, as Ctrl-A is here.
  Check({
      {"\x1b[99~x", {K('x', 0x2D)}},
      {"\x1b[1\x01", {K(1, 0x1E)}},
      {"\x1b[200~a", {K('a', 0x1E)}},
      {"\x1b[[Zb", {K('b', 0x30)}},
      {"\x1bO~c", {K('c', 0x2E)}},
  });
  KeyDecoder decoder;
  Keys out;
  // A sequence that never ends must not be held without limit. ESC, [ and 500 digits make 502
  // bytes, and those beyond the discarded ones come out as plain keys.
  decoder.Feed(Bytes("\x1b[" + std::string(500, '1')), 0, out);
  decoder.Feed(Bytes("z"), 0, out);
  // The first MaxHeld + 1 bytes are given up as garbage; the rest decode.
  Keys expected(500 + 2 - (KeyDecoder::MaxHeld + 1), K('1', 0x02));
  expected.push_back(K('z', 0x2C));
  EXPECT_EQ(Describe(out), Describe(expected));
}

// Any byte stream decodes the same whether it comes at once or byte by byte
// (all within the delay), and nothing stays held after the delay.
TEST(KeyDecoder, ChunkingNeverChangesTheResult) {
  std::mt19937 random(4711);
  // Every piece is a single byte that can start, continue or end some sequence, so random strings
  // of them often form whole and broken ones.
  const std::string pieces[] = {"\x1b", "[", "O", "<", "1", ";", "5", "~", "A", "P", "q",
                                "\xc3", "\xa9", "\xf1", "\x7f", "\r", "M", "m", "0"};
  for (int round = 0; round < 300; ++round) {
    std::string stream;
    const int length = 1 + static_cast<int>(random() % 24);
    for (int i = 0; i < length; ++i) stream += pieces[random() % std::size(pieces)];
    KeyDecoder whole, split;
    Keys a, b;
    whole.Feed(Bytes(stream), 0, a);
    whole.Tick(Later, a);
    for (size_t i = 0; i < stream.size();) {
      // Chunks are 1 to 3 bytes long. The last may reach past the end, where substr cuts it short
      // and the loop test stops.
      const size_t n = 1 + random() % 3;
      split.Feed(Bytes(stream.substr(i, n)), 0, b);
      i += n;
    }
    split.Tick(Later, b);
    ASSERT_EQ(Describe(a), Describe(b)) << testing::PrintToString(stream);
    EXPECT_FALSE(whole.DeadlineMs().has_value());
    EXPECT_FALSE(split.DeadlineMs().has_value());
  }
}

}  // namespace

namespace {

// Arbitrary bytes at arbitrary times: every key that comes out is a real
// BIOS key, and nothing stays held once the delay has passed.
TEST(KeyDecoder, ArbitraryInputGivesOnlyWellFormedKeys) {
  std::mt19937 random(20261220);
  KeyDecoder decoder;
  Keys out;
  uint64_t now = 0;
  for (int read = 0; read < 20000; ++read) {
    std::vector<uint8_t> bytes(1 + random() % 8);
    // At least a quarter of the bytes are ESC, to keep the decoder inside sequences much of the
    // time.
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() % 4 == 0 ? 0x1B : random());
    // Gaps of 0 to 59 ms fall on both sides of the default delay, so some sequences are joined and
    // others expire.
    now += random() % 60;
    decoder.Feed(bytes, now, out);
    if (const auto deadline = decoder.DeadlineMs()) {
      // After a Feed the deadline is never already past, nor further off than one full delay from
      // the latest read.
      ASSERT_GE(*deadline, now);
      ASSERT_LE(*deadline, now + pc::KeyDecoderOptions{}.EscDelayMs);
    }
  }
  decoder.Tick(now + Later, out);
  EXPECT_FALSE(decoder.DeadlineMs().has_value());
  ASSERT_FALSE(out.empty());
  for (const HostKey& k : out) {
    if (k.What == HostKey::Kind::Key) {
      EXPECT_TRUE(k.Key.Ascii != 0 || k.Key.Scan != 0);
    }
  }
}

}  // namespace
