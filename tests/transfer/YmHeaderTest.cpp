// The header block on its own: building one for a file, reading what a
// sender sent, and the search for a free name.
#include "transfer/YmHeader.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/transfer/YmGolden.h"

namespace {

using ymgolden::Bytes;
using ymgolden::HeaderBlock;

Bytes Built(std::string_view name, uint32_t size) {
  Bytes b(128, 0xAA);
  EXPECT_TRUE(YmBuildHeader(name, size, b.data()));
  return b;
}

TEST(YmHeaderTest, BuildsTheGoldenBlocks) {
  EXPECT_EQ(Built("A.TXT", 1025), ymgolden::HeaderA1025.Block().Data);
  EXPECT_EQ(Built("README.TXT", 1500), ymgolden::HeaderReadme1500.Block().Data);
  EXPECT_EQ(Built("E", 0), HeaderBlock(std::string("E\0" "0 ", 4)));
  EXPECT_EQ(Built("BIG", 4294967295u), HeaderBlock(std::string("BIG\0" "4294967295 ", 15)));
}

TEST(YmHeaderTest, GoldenChecksAreTheBlocksOwn) {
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
  EXPECT_EQ(b[127], ' ');
  EXPECT_FALSE(YmBuildHeader(std::string(126, 'N'), 7, b.data()));
  EXPECT_EQ(b, Bytes(128, 0));
}

struct ReadCase {
  std::string Name;
  std::string Text;  // the block's leading bytes
  YmHeaderKind Kind;
  std::string FileName;
  std::optional<int32_t> Size;
};

std::vector<ReadCase> ReadCases() {
  using K = YmHeaderKind;
  const std::string name79(79, 'n');
  return {
      {"Ours", ymgolden::HeaderA1025.Text, K::File, "A.TXT", 1025},
      {"SbWithTimeAndMode", ymgolden::HeaderSbOneBin.Text, K::File, "one.bin", 1},
      {"EndOfBatch", "", K::EndOfBatch, "", std::nullopt},
      {"EmptyNameWithAStrayByteAfterIt", std::string("\0" "5 ", 3), K::EndOfBatch, "", std::nullopt},
      {"SpaceEndsTheName", "A.B 12 7", K::File, "A.B", 12},
      {"NoSizeText", std::string("A.B\0", 4), K::File, "A.B", std::nullopt},
      {"SizeZero", std::string("Z\0" "0", 3), K::File, "Z", 0},
      {"LeadingZeros", std::string("Z\0" "00042 ", 7), K::File, "Z", 42},
      {"SizeNotDecimal", std::string("Z\0" "12a ", 6), K::File, "Z", std::nullopt},
      {"NegativeSize", std::string("Z\0" "-1 ", 5), K::File, "Z", std::nullopt},
      {"LargestSize", std::string("Z\0" "2147483647", 12), K::File, "Z", 2147483647},
      {"SizeBeyondTheRange", std::string("Z\0" "2147483648", 12), K::File, "Z", std::nullopt},
      {"SizeTextOfFifteen", std::string("Z\0" "000000000000042", 17), K::File, "Z", 42},
      {"SizeTextOfSixteen", std::string("Z\0" "0000000000000042", 18), K::Refused, "Z", std::nullopt},
      {"BackslashPath", std::string("\\DOC\\A.TXT\0" "3 ", 13), K::File, "A.TXT", 3},
      {"SlashPath", std::string("/etc/passwd\0", 12), K::File, "passwd", std::nullopt},
      {"DrivePart", std::string("C:X.Y\0", 6), K::File, "X.Y", std::nullopt},
      {"NothingAfterTheLastSeparator", std::string("DIR/\0" "1 ", 7), K::Refused, "", 1},
      {"Dot", std::string("a/.\0", 4), K::Refused, ".", std::nullopt},
      {"DotDot", std::string("..\0", 3), K::Refused, "..", std::nullopt},
      {"DotDotAfterAPath", std::string("x\\..\0", 5), K::Refused, "..", std::nullopt},
      {"HiddenNameIsAName", std::string(".profile\0", 9), K::File, ".profile", std::nullopt},
      {"NameOf79", name79 + std::string("\0" "1 ", 3), K::File, name79, 1},
      {"NameOf80", name79 + std::string("n\0" "1 ", 4), K::Refused, name79 + "n", 1},
      {"LongPathShortName", std::string(100, 'd') + std::string("/ok\0", 4), K::File, "ok", std::nullopt},
      {"NameFillsTheBlock", std::string(128, 'x'), K::Refused, std::string(128, 'x'), std::nullopt},
  };
}

class YmReadHeaderTest : public testing::TestWithParam<ReadCase> {};

TEST_P(YmReadHeaderTest, Reads) {
  const ReadCase& c = GetParam();
  const Bytes block = HeaderBlock(c.Text);
  const YmHeaderInfo h = YmReadHeader(block.data());
  EXPECT_EQ(h.Kind, c.Kind);
  if (c.Kind != YmHeaderKind::EndOfBatch) {
    EXPECT_EQ(h.Name, c.FileName);
    EXPECT_EQ(h.Size, c.Size);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, YmReadHeaderTest, testing::ValuesIn(ReadCases()),
                         [](const auto& p) { return p.param.Name; });

TEST(YmHeaderTest, WhatIsBuiltReadsBack) {
  for (uint32_t size : {0u, 1u, 1025u, 99999999u}) {
    Bytes b(128);
    ASSERT_TRUE(YmBuildHeader("R.DAT", size, b.data()));
    const YmHeaderInfo h = YmReadHeader(b.data());
    EXPECT_EQ(h.Kind, YmHeaderKind::File);
    EXPECT_EQ(h.Name, "R.DAT");
    EXPECT_EQ(h.Size, static_cast<int32_t>(size));
  }
}

struct FreeCase {
  std::string Name;
  std::string Wanted;
  std::set<std::string> Existing;
  std::optional<std::string> Free;
};

class YmFreeNameTest : public testing::TestWithParam<FreeCase> {};

TEST_P(YmFreeNameTest, Finds) {
  const FreeCase& c = GetParam();
  std::vector<std::string> tested;
  const auto exists = [&](std::string_view n) {
    tested.emplace_back(n);
    return c.Existing.count(std::string(n)) > 0;
  };
  EXPECT_EQ(YmFreeName(c.Wanted, exists), c.Free);
  EXPECT_LE(tested.size(), c.Wanted.size() + 1) << "one test per position at most";
}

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
