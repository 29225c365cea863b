// The header block on its own: building one for a file, reading what a
// sender sent, and the search for a free name.
#include "transfer/private/YmHeader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/transfer/YmGolden.h"

namespace {

using ymgolden::Bytes;
using ymgolden::HeaderBlock;
using ymgolden::Hdr;

// The block starts full of 0xAA, not zeros, so a byte the builder leaves unwritten shows up
// against HeaderBlock, which pads with NULs. EXPECT_TRUE is used because ASSERT_TRUE cannot stand
// in a function that returns a value; a refused name therefore still hands back its block.
Bytes Built(std::string_view name, uint32_t size) {
  Bytes b(128, 0xAA);
  EXPECT_TRUE(YmBuildHeader(name, size, b.data()));
  return b;
}

TEST(YmHeaderTest, BuildsTheGoldenBlocks) {
  EXPECT_EQ(Built("A.TXT", 1025), ymgolden::HeaderA1025.Block().Data);
  EXPECT_EQ(Built("README.TXT", 1500), ymgolden::HeaderReadme1500.Block().Data);
  // An empty file has its size written as the digit 0, which keeps it apart from a header with no
  // size text.
  EXPECT_EQ(Built("E", 0), HeaderBlock(Hdr("E", "0 ")));
  // The largest uint32_t must come out as ten unsigned digits; formatted as a signed 32-bit number
  // it would read -1.
  EXPECT_EQ(Built("BIG", 4294967295u), HeaderBlock(Hdr("BIG", "4294967295 ")));
}

TEST(YmHeaderTest, TheTimeOfTheLastChangeFollowsTheSizeInOctal) {
  Bytes b(128, 0xAA);
  ASSERT_TRUE(YmBuildHeader("A.TXT", 1025, b.data(), 1'700'000'000));
  EXPECT_EQ(b, HeaderBlock(Hdr("A.TXT", "1025 14524770400")));
  const YmHeaderInfo h = YmReadHeader(b.data());
  // The size ends at the space, so the octal digits of the time must not run into it.
  EXPECT_EQ(h.Size, 1025) << "our reader takes it as lrzsz's";
  // A time that leaves no room goes with the name refused, as a long name.
  EXPECT_TRUE(YmBuildHeader(std::string(114, 'N'), 7, b.data(), 1'700'000'000));
  // The time takes 11 octal digits and nothing follows it: 114 + NUL + "7" + space + 11 = 128
  // fills the block exactly, and a name of 115 would need 129.
  EXPECT_FALSE(YmBuildHeader(std::string(115, 'N'), 7, b.data(), 1'700'000'000));
}

TEST(YmHeaderTest, GoldenChecksAreTheBlocksOwn) {
  // The CRCs and sums in the golden table are typed in as constants. Computing them again here
  // makes a mistyped one fail in this test instead of looking like a transfer fault elsewhere. The
  // all-zero block has CRC 0 because the CRC starts at 0.
  for (const auto* g : {&ymgolden::HeaderA1025, &ymgolden::HeaderReadme1500,
                        &ymgolden::HeaderSbOneBin, &ymgolden::HeaderEndOfBatch}) {
    EXPECT_EQ(ymgolden::BitwiseCrc(g->Block().Data), g->Crc) << g->Text;
    EXPECT_EQ(ymgolden::PieceOf(g->Block().Data).Sum, g->Sum) << g->Text;
  }
}

TEST(YmHeaderTest, ANameThatDoesNotFitIsRefusedWithTheBlockCleared) {
  // name + NUL + "7" + space: 125 + 3 = 128 fits, 126 does not.
  Bytes b(128, 0xAA);
  EXPECT_TRUE(YmBuildHeader(std::string(125, 'N'), 7, b.data()));
  // The name fills bytes 0 to 124, the NUL is byte 125, '7' is 126 and the space is 127, so a full
  // block has no NUL after its size text.
  EXPECT_EQ(b[127], ' ');
  EXPECT_FALSE(YmBuildHeader(std::string(126, 'N'), 7, b.data()));
  // The block still held the 125-letter header from the call before, so all zeros here prove that
  // the refusal wiped it and did not merely leave it alone.
  EXPECT_EQ(b, Bytes(128, 0));
}

// One block and what the reader must make of it. Refused cases state a name and size as well,
// since the reader fills those in even for a file it turns down.
struct ReadCase {
  std::string Name;
  std::string Text;  // the block's leading bytes, NULs after them
  YmHeaderKind Kind;
  std::string FileName;
  // Empty both when no size text came and when the text was refused; Kind tells the two apart. A
  // size of 0 is a value, not an empty one.
  std::optional<int64_t> Size;
  std::string Sent = {};  // the name as it came, when it differs from FileName
  friend std::ostream& operator<<(std::ostream& os, const ReadCase& c) { return os << c.Name; }
};

// A block of 128 bytes with no NUL at all: the text, then 0x1A filling.
std::string WithoutNul(std::string_view text) {
  std::string s(text);
  // "A.B 12 7" is 8 bytes, so 120 filling bytes follow. The result is already 128 long, and
  // HeaderBlock then adds no NUL of its own.
  s.resize(128, '\x1A');
  return s;
}

std::vector<ReadCase> ReadCases() {
  using K = YmHeaderKind;
  // The longest name accepted; the NameOf80 case adds one letter and is refused.
  const std::string name79(79, 'n');
  return {
      {"Ours", ymgolden::HeaderA1025.Text, K::File, "A.TXT", 1025},
      {"SbWithTimeAndMode", ymgolden::HeaderSbOneBin.Text, K::File, "one.bin", 1},
      {"EndOfBatch", "", K::EndOfBatch, "", std::nullopt},
      {"EmptyNameWithAStrayByteAfterIt", Hdr("", "5 "), K::EndOfBatch, "", std::nullopt},
      // The NUL ends a name; spaces before it are part of it.
      {"SpaceInsideTheName", Hdr("my file.txt", "25 "), K::File, "my file.txt", 25},
      {"LeadingSpace", Hdr(" lead.txt", "3 "), K::File, " lead.txt", 3},
      {"TrailingSpace", Hdr("t.txt ", "3 "), K::File, "t.txt ", 3},
      {"SpaceBeforeTheNulIsName", "A.B 12 7", K::File, "A.B 12 7", std::nullopt},
      // Only a block without any NUL has its name ended by a space.
      {"SpaceEndsTheNameWithoutANul", WithoutNul("A.B 12 7"), K::File, "A.B", 12},
      {"LeadingSpaceWithoutANul", WithoutNul(" A.B 12"), K::Refused, "", std::nullopt},
      {"AllSpaces", Hdr("   ", "5 "), K::Refused, "   ", 5},
      {"OneSpace", Hdr(" ", ""), K::Refused, " ", std::nullopt},
      {"AllSpacesAfterAPath", Hdr("dir/  ", ""), K::Refused, "  ", std::nullopt},
      // Control bytes never reach a file name.
      {"ControlBytesBecomeUnderscores", Hdr("\x1b]0;T\x07\x1b[2J\x1b[Hinnocent.txt", "3 "),
       K::File, "_]0;T__[2J_[Hinnocent.txt", 3, "\x1b]0;T\x07\x1b[2J\x1b[Hinnocent.txt"},
      {"CrBsDelAndTab", Hdr("a\rb\bc\x7f\td\x01", ""), K::File, "a_b_c__d_", std::nullopt,
       "a\rb\bc\x7f\td\x01"},
      {"ControlBytesInThePathAreDropped", Hdr("\x1b[2J/ok", ""), K::File, "ok", std::nullopt},
      {"HighBytesStay", Hdr("\xe9t\xe9.txt", "1 "), K::File, "\xe9t\xe9.txt", 1},
      {"ControlBytesOnlyAreAName", Hdr("\x1b\x1b", ""), K::File, "__", std::nullopt,
       "\x1b\x1b"},
      {"NoSizeText", Hdr("A.B", ""), K::File, "A.B", std::nullopt},
      {"SizeZero", Hdr("Z", "0"), K::File, "Z", 0},
      {"LeadingZeros", Hdr("Z", "00042 "), K::File, "Z", 42},
      // A size text that is there but no size a file can have refuses the
      // file: taken for no size, the file would keep the filling of its
      // last block and be reported received.
      {"SizeNotDecimal", Hdr("Z", "12a "), K::Refused, "Z", std::nullopt},
      {"NegativeSize", Hdr("Z", "-1 "), K::Refused, "Z", std::nullopt},
      {"PlusSign", Hdr("Z", "+100 "), K::File, "Z", 100},
      {"SpaceBeforeTheSize", Hdr("Z", " 0 15311626013"), K::File, "Z", 0},
      {"LargestSize", Hdr("Z", "2147483647"), K::File, "Z", 2147483647},
      {"SizeOf2To31", Hdr("Z", "2147483648 "), K::File, "Z", 2147483648},
      {"SizeOf2To40", Hdr("Z", "1099511627776"), K::File, "Z", 1099511627776},
      {"SizeTextOfFifteen", Hdr("Z", "000000000000042"), K::File, "Z", 42},
      {"SizeTextOfSixteen", Hdr("Z", "0000000000000042"), K::Refused, "Z",
       std::nullopt},
      {"BackslashPath", Hdr("\\DOC\\A.TXT", "3 "), K::File, "A.TXT", 3},
      {"SlashPath", Hdr("/etc/passwd", ""), K::File, "passwd", std::nullopt},
      // A leading dot would hide the file, or make it one a shell reads.
      {"DotFile", Hdr(".bashrc", "3 "), K::File, "$bashrc", 3, ".bashrc"},
      {"DotFileAfterAPath", Hdr("home/.profile", ""), K::File, "$profile", std::nullopt, ".profile"},
      {"TwoDots", Hdr("..x", ""), K::File, "$.x", std::nullopt, "..x"},
      {"DotInsideStays", Hdr("a.b.c", ""), K::File, "a.b.c", std::nullopt},
      {"DrivePart", Hdr("C:X.Y", ""), K::File, "X.Y", std::nullopt},
      {"NothingAfterTheLastSeparator", Hdr("DIR/", "1 "), K::Refused, "", 1},
      {"Dot", Hdr("a/.", ""), K::Refused, "$", std::nullopt, "."},
      {"DotDot", Hdr("..", ""), K::Refused, "$.", std::nullopt, ".."},
      {"DotDotAfterAPath", Hdr("x\\..", ""), K::Refused, "$.", std::nullopt, ".."},
      {"NameOf79", name79 + Hdr("", "1 "), K::File, name79, 1},
      {"NameOf80", name79 + Hdr("n", "1 "), K::Refused, name79 + "n", 1},
      {"LongPathShortName", std::string(100, 'd') + Hdr("/ok", ""), K::File, "ok",
       std::nullopt},
      {"NameFillsTheBlock", std::string(128, 'x'), K::Refused, std::string(128, 'x'), std::nullopt},
  };
}

class YmReadHeaderTest : public testing::TestWithParam<ReadCase> {};

TEST_P(YmReadHeaderTest, Reads) {
  const ReadCase& c = GetParam();
  // HeaderBlock always gives 128 bytes, so the reader gets a whole block however short the case's
  // text is.
  const Bytes block = HeaderBlock(c.Text);
  const YmHeaderInfo h = YmReadHeader(block.data());
  EXPECT_EQ(h.Kind, c.Kind);
  // An end of batch carries no file, so only its kind is checked and the other fields are left
  // open.
  if (c.Kind != YmHeaderKind::EndOfBatch) {
    EXPECT_EQ(h.Name, c.FileName);
    // An empty Sent in the table stands for "same as FileName". Sent is the name after the path is
    // cut off but before bytes are replaced: "home/.profile" gives ".profile" here and "$profile"
    // as Name.
    EXPECT_EQ(h.Sent, c.Sent.empty() ? c.FileName : c.Sent);
    EXPECT_EQ(h.Size, c.Size);
  }
}

// The case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, YmReadHeaderTest, testing::ValuesIn(ReadCases()),
                         [](const auto& p) { return p.param.Name; });

TEST(YmHeaderTest, WhatIsBuiltReadsBack) {
  for (const char* name : {"R.DAT", "my file.dat", " lead", "tail "}) {
    for (uint32_t size : {0u, 1u, 1025u, 99999999u}) {
      Bytes b(128);
      ASSERT_TRUE(YmBuildHeader(name, size, b.data()));
      const YmHeaderInfo h = YmReadHeader(b.data());
      EXPECT_EQ(h.Kind, YmHeaderKind::File);
      EXPECT_EQ(h.Name, name);
      // The cast holds only for sizes up to 2147483647; a larger one added to the list would turn
      // negative and fail against the 64-bit size read back.
      EXPECT_EQ(h.Size, static_cast<int32_t>(size));
    }
  }
}

// A search for a free name: Existing holds the names already taken, and an empty Free means that
// every form was taken.
struct FreeCase {
  std::string Name;
  std::string Wanted;
  std::set<std::string> Existing;
  std::optional<std::string> Free;
  friend std::ostream& operator<<(std::ostream& os, const FreeCase& c) { return os << c.Name; }
};

class YmFreeNameTest : public testing::TestWithParam<FreeCase> {};

TEST_P(YmFreeNameTest, Finds) {
  const FreeCase& c = GetParam();
  std::vector<std::string> tested;
  // Stands in for the directory: it answers from the set and records each name asked for, so that
  // the number of lookups can be checked.
  const auto exists = [&](std::string_view n) {
    tested.emplace_back(n);
    return c.Existing.count(std::string(n)) > 0;
  };
  EXPECT_EQ(YmFreeName(c.Wanted, exists), c.Free);
  // The wanted name itself is one test, and each position replaced adds at most one more: "A.B"
  // may take up to 4, though its dot is kept and only "A.B", "$.B" and "$.$" are distinct forms.
  EXPECT_LE(tested.size(), c.Wanted.size() + 1) << "one test per position at most";
}

// Replacements go from left to right and add up: FOO.TXT, $OO.TXT, $$O.TXT. A position that
// already holds '$' gives no new name, so "$X" moves on to "$$" and a taken "$" has nothing left
// to try.
INSTANTIATE_TEST_SUITE_P(
    Cases, YmFreeNameTest,
    testing::Values(FreeCase{"Free", "FOO.TXT", {}, "FOO.TXT"},
                    FreeCase{"Taken", "FOO.TXT", {"FOO.TXT"}, "$OO.TXT"},
                    FreeCase{"TakenTwice", "FOO.TXT", {"FOO.TXT", "$OO.TXT"}, "$$O.TXT"},
                    FreeCase{"DotKept", "A.B", {"A.B", "$.B"}, "$.$"},
                    FreeCase{"DollarAlreadyThere", "$X", {"$X"}, "$$"},
                    FreeCase{"EveryFormTaken", "A.B", {"A.B", "$.B", "$.$"}, std::nullopt},
                    FreeCase{"DollarNameTaken", "$", {"$"}, std::nullopt},
                    FreeCase{"CaseMatters", "foo", {"FOO"}, "foo"}),
    [](const auto& p) { return p.param.Name; });

}  // namespace
