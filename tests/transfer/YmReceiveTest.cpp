// The batch receiver against a scripted sender: the files it stores, under
// which names and lengths, what it answers on the line, the result, the
// flags and the heap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/FileSizeLimit.h"
#include "tests/transfer/YmFixture.h"
#include "tests/transfer/YmGolden.h"
#include "transfer/private/ChannelTable.h"

namespace {

using namespace ymgolden;
using xmgolden::Cancel;
using xmgolden::Cat;
using xmgolden::Frame;
using ymtest::HookedNames;
using ymtest::Port;
using ymtest::Reports;

Piece HeaderFor(const std::string& text) { return PieceOf(HeaderBlock(text)); }
Piece HeaderFor(const std::string& name, size_t size) {
  return HeaderFor(name + '\0' + std::to_string(size) + ' ');
}

// A Ymodem sender as a script. It keeps count of what the receiver puts on
// the line before it waits again, and sends its next bytes after those.
class Sender {
 public:
  explicit Sender(testsupport::ScriptedPeer& peer) : peer_(peer) {}
  // A header is awaited with 'C'; once the file is created, the receiver
  // acknowledges it and asks for the data with 'C'.
  Sender& Header(const Piece& header) {
    Send(Frame(0, header, true));
    owed_ = 2;
    return *this;
  }
  Sender& Block(uint8_t number, const Piece& p) {
    Send(Frame(number, p, true));
    owed_ = 1;
    return *this;
  }
  // EOT, answered by NAK alone after a data block, by NAK and 'C' again
  // when no block came; EOT again, answered by ACK; then the 'C' for the
  // next header.
  Sender& End() {
    const bool noBlock = owed_ == 2;
    Send({EOT});
    if (noBlock) owed_ = 2;
    Send({EOT});
    owed_ = 2;
    return *this;
  }
  Sender& File(const std::string& name, const std::string& content) {
    Header(HeaderFor(name, content.size()));
    for (size_t k = 0; k * 1024 < content.size(); ++k) {
      Block(static_cast<uint8_t>(k + 1), PieceOfContent(content, k));
    }
    return End();
  }
  Sender& Close() { return Header(HeaderEndOfBatch.Block()); }
  Sender& Send(Bytes b) {
    peer_.After(owed_, std::move(b));
    owed_ = 1;
    return *this;
  }

 private:
  testsupport::ScriptedPeer& peer_;
  size_t owed_ = 1;  // the first 'C'
};

class YmReceiveTest : public ymtest::YmTest {
 protected:
  void SetUp() override {
    YmTest::SetUp();
    tx_ = std::make_unique<Sender>(Peer());
  }
  Sender& Tx() { return *tx_; }
  void ExpectLeftRight() {
    EXPECT_FALSE(Chan().Batch);
    EXPECT_TRUE(Chan().RecvRestart);
    EXPECT_TRUE(Peer().Done()) << Peer().StepsLeft() << " steps left";
  }

 private:
  std::unique_ptr<Sender> tx_;
};

TEST_F(YmReceiveTest, Readme1500FromTwoBlocks) {
  const std::string content = Content(1500, 4);
  Tx().Header(HeaderReadme1500.Block());
  Tx().Block(1, PieceOfContent(content, 0)).Block(2, PieceOfContent(content, 1)).End().Close();
  EXPECT_TRUE(YmReceiveFiles(Port));
  EXPECT_EQ(ReadHostFile("README.TXT"), content);
  EXPECT_EQ(Entries(), std::vector<std::string>{"README.TXT"});
  EXPECT_EQ(HookedNames(), std::vector<std::string>{"README.TXT"});
  ExpectLeftRight();
  // 'C' for the header, ACK and 'C' for the data, an ACK per block, NAK for
  // the first EOT, ACK for the second, 'C' for the next header, ACK.
  EXPECT_EQ(Peer().HeardBytes(), (Bytes{CrcRequest, ACK, CrcRequest, ACK, ACK, NAK, ACK,
                                        CrcRequest, ACK}));
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].Result, YmFileResult::Received);
  EXPECT_EQ(Reports()[0].Size, 1500);
}

TEST_F(YmReceiveTest, SbHeaderWithTimeAndMode) {
  Tx().Header(HeaderSbOneBin.Block()).Block(1, PieceOf(Bytes(128, 'q'))).End().Close();
  EXPECT_TRUE(YmReceiveFiles(Port));
  EXPECT_EQ(ReadHostFile("one.bin"), "q");
}

struct StoreCase {
  std::string Name;
  std::string HeaderText;
  std::vector<Piece> Blocks;
  std::string FileName;
  std::string Stored;
  friend std::ostream& operator<<(std::ostream& os, const StoreCase& c) { return os << c.Name; }
};

std::vector<StoreCase> StoreCases() {
  const std::string k = Content(1024, 1);
  const Piece full = PieceOfContent(k, 0);
  const Piece shortPiece = PieceOf(Bytes(128, 'z'));
  return {
      {"SizeZeroThenEot", Hdr("E", "0 "), {}, "E", ""},
      {"NoSizeTextKeepsThePadding", Hdr("N", ""), {shortPiece}, "N", std::string(128, 'z')},
      {"SizeCutsTheFilling", Hdr("C", "100 "), {shortPiece}, "C", std::string(100, 'z')},
      {"SizeOfAllTheData", Hdr("C", "128 "), {shortPiece}, "C", std::string(128, 'z')},
      {"SendersPathIsDropped", Hdr("C:\\DOC\\A.TXT", "10 "), {shortPiece}, "A.TXT",
       std::string(10, 'z')},
      {"UnixPathIsDropped", Hdr("../../x/B.TXT", "1 "), {shortPiece}, "B.TXT", "z"},
      {"ExactlyOneBlock", Hdr("K", "1024 "), {full}, "K", k},
  };
}

class YmReceiveStoreTest : public YmReceiveTest, public testing::WithParamInterface<StoreCase> {};

TEST_P(YmReceiveStoreTest, Stores) {
  const StoreCase& c = GetParam();
  Tx().Header(HeaderFor(c.HeaderText));
  uint8_t n = 1;
  for (const Piece& p : c.Blocks) Tx().Block(n++, p);
  Tx().End().Close();
  EXPECT_TRUE(YmReceiveFiles(Port));
  EXPECT_EQ(Entries(), std::vector<std::string>{c.FileName});
  EXPECT_EQ(ReadHostFile(c.FileName), c.Stored);
  ExpectLeftRight();
}

INSTANTIATE_TEST_SUITE_P(Cases, YmReceiveStoreTest, testing::ValuesIn(StoreCases()),
                         [](const auto& p) { return p.param.Name; });

// Names as lrzsz sends them from disk: spaces are part of a name, which
// runs to its NUL; control bytes become '_' before the name is tested.
struct NameCase {
  std::string Name;
  std::vector<std::string> Sent;      // the names in the headers, in order
  std::vector<std::string> Existing;  // entries there before
  std::vector<std::string> StoredAs;  // in the order sent
  friend std::ostream& operator<<(std::ostream& os, const NameCase& c) { return os << c.Name; }
};

class YmReceiveNameTest : public YmReceiveTest, public testing::WithParamInterface<NameCase> {};

TEST_P(YmReceiveNameTest, StoresUnderTheWholeName) {
  const NameCase& c = GetParam();
  for (const std::string& e : c.Existing) WriteHostFile(e, "old");
  std::vector<std::string> contents;
  for (size_t i = 0; i < c.Sent.size(); ++i) {
    contents.push_back(Content(25 + 1000 * i, static_cast<uint8_t>(i)));
    Tx().File(c.Sent[i], contents.back());
  }
  Tx().Close();
  EXPECT_TRUE(YmReceiveFiles(Port));
  std::vector<std::string> want = c.Existing;
  want.insert(want.end(), c.StoredAs.begin(), c.StoredAs.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Entries(), want);
  EXPECT_EQ(HookedNames(), c.StoredAs);
  ASSERT_EQ(Reports().size(), c.Sent.size());
  for (size_t i = 0; i < c.Sent.size(); ++i) {
    EXPECT_EQ(ReadHostFile(c.StoredAs[i]), contents[i]) << c.StoredAs[i];
    EXPECT_EQ(Reports()[i].Result, YmFileResult::Received);
    EXPECT_EQ(Reports()[i].Name, c.StoredAs[i]);
    EXPECT_EQ(Reports()[i].Given, c.Sent[i]);
    EXPECT_EQ(Reports()[i].Moved, static_cast<int64_t>(contents[i].size()));
  }
  for (const std::string& e : c.Existing) EXPECT_EQ(ReadHostFile(e), "old");
  ExpectLeftRight();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, YmReceiveNameTest,
    testing::Values(
        NameCase{"InnerSpace", {"my file.txt"}, {}, {"my file.txt"}},
        NameCase{"LeadingSpaceIsNoEndOfBatch", {" lead.txt", "second.txt"}, {},
                 {" lead.txt", "second.txt"}},
        NameCase{"SpaceNameTaken", {"my file.txt"}, {"my file.txt"}, {"$y file.txt"}},
        NameCase{"SpaceReplacedByTheDollar", {"a b"}, {"a b", "$ b"}, {"$$b"}},
        NameCase{"ControlBytes",
                 {"\x1b]0;TITLE\a\x1b[2J\x1b[Hinnocent.txt"},
                 {},
                 {"_]0;TITLE__[2J_[Hinnocent.txt"}},
        // The test for an existing entry sees the name it will store under.
        NameCase{"ControlBytesNameTaken", {"a\rb"}, {"a_b"}, {"$_b"}},
        NameCase{"ControlBytesNeverMatchTheirOwnName", {"a\x7f"}, {"a\x7f"}, {"a_"}}),
    [](const auto& p) { return p.param.Name; });

// The size in the header only takes off the last block's filling. Data that
// ends before it is a file that did not come whole: the EOT has been
// acknowledged, so the file is deleted, reported failed with the bytes that
// came, and the batch goes on.
struct ShortCase {
  std::string Name;
  std::string SizeText;
  std::vector<Piece> Blocks;
  int64_t Moved;
  friend std::ostream& operator<<(std::ostream& os, const ShortCase& c) { return os << c.Name; }
};

class YmReceiveShortTest : public YmReceiveTest, public testing::WithParamInterface<ShortCase> {};

TEST_P(YmReceiveShortTest, FailsAndDeletesTheFile) {
  const ShortCase& c = GetParam();
  Tx().Header(HeaderFor(Hdr("SHORT", c.SizeText)));
  uint8_t n = 1;
  for (const Piece& p : c.Blocks) Tx().Block(n++, p);
  Tx().End().File("NEXT", "next").Close();
  EXPECT_TRUE(YmReceiveFiles(Port)) << "the batch ended with its empty header";
  EXPECT_EQ(Entries(), std::vector<std::string>{"NEXT"});
  EXPECT_EQ(ReadHostFile("NEXT"), "next");
  ASSERT_EQ(Reports().size(), 2u);
  EXPECT_EQ(Reports()[0].Name, "SHORT");
  EXPECT_EQ(Reports()[0].Result, YmFileResult::Failed);
  EXPECT_EQ(Reports()[0].Moved, c.Moved);
  EXPECT_EQ(Reports()[0].Size, std::stoll(c.SizeText));
  EXPECT_EQ(Reports()[0].Cause, YmFileCause::DataShort);
  EXPECT_EQ(Reports()[1].Result, YmFileResult::Received);
  ExpectLeftRight();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, YmReceiveShortTest,
    testing::Values(
        ShortCase{"OneByteShort", "129 ", {PieceOf(Bytes(128, 'z'))}, 128},
        ShortCase{"LargestSizeAfterOneBlock", "2147483647 ", {PieceOf(Bytes(128, 'z'))}, 128},
        // Sizes of 2^31 and more are sizes too, not "no size".
        ShortCase{"SizeOf2To31AfterOneBlock", "2147483648 ", {PieceOf(Bytes(128, 'z'))}, 128},
        ShortCase{"SizeOf2To40AfterALongBlock", "1099511627776 ", {PieceOfContent(Content(1024, 3), 0)},
                  1024},
        ShortCase{"NoDataAtAll", "1 ", {}, 0},
        ShortCase{"BeyondTheBuffer", "9000 ",
                  std::vector<Piece>(8, PieceOfContent(Content(1024, 3), 0)), 8192}),
    [](const auto& p) { return p.param.Name; });

TEST_F(YmReceiveTest, EmptyFirstHeaderEndsTheBatch) {
  Tx().Close();
  EXPECT_TRUE(YmReceiveFiles(Port));
  EXPECT_TRUE(Entries().empty());
  EXPECT_EQ(Peer().HeardBytes(), (Bytes{CrcRequest, ACK}));
  EXPECT_TRUE(HookedNames().empty());
  ExpectLeftRight();
}

TEST_F(YmReceiveTest, ThreeFilesLargerThanTheBuffer) {
  const std::string a = Content(20000, 1), b = Content(0), c = Content(8192, 3);
  Tx().File("A", a).File("B", b).File("C", c).Close();
  EXPECT_TRUE(YmReceiveFiles(Port));
  EXPECT_EQ(ReadHostFile("A"), a);
  EXPECT_EQ(ReadHostFile("B"), b);
  EXPECT_EQ(ReadHostFile("C"), c);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"A", "B", "C"}));
}

// The heap after the transfer buffer, taken by the file-name hook (the
// buffer is already held then) and filled with a mark an overrun would spoil.
struct Canary {
  uint8_t* Block = nullptr;
  uint32_t Size = 0;
};
Canary& TheCanary() {
  static Canary c;
  return c;
}
constexpr uint8_t CanaryMark = 0x5A;
void PlantCanary(uint16_t, std::string) {
  Canary& c = TheCanary();
  c.Size = MaxAvail();
  c.Block = static_cast<uint8_t*>(GetMem(c.Size));
  std::memset(c.Block, CanaryMark, c.Size);
}

TEST_F(YmReceiveTest, SmallBufferAndShortBlocksNeverOverrun) {
  // 1500 bytes of heap give a 1024-byte buffer. Short blocks fill it to 896
  // bytes, where a long one would no longer fit: the buffer is written out
  // first. The heap just after the buffer must stay as it was.
  SqueezeHeap(1500);
  XferSetFileNameHook(Port, PlantCanary);
  std::string content;
  Tx().Header(HeaderFor("M", 128 * 9 + 1024 + 128));
  uint8_t n = 1;
  for (int i = 0; i < 9; ++i) {
    const Piece p = PieceOf(Bytes(128, static_cast<uint8_t>('a' + i)));
    Tx().Block(n++, p);
    content += std::string(128, static_cast<char>('a' + i));
  }
  const std::string big = Content(1024, 7);
  Tx().Block(n, PieceOfContent(big, 0));
  Tx().Block(static_cast<uint8_t>(n + 1), PieceOf(Bytes(128, 'z'))).End().Close();
  content += big + std::string(128, 'z');
  EXPECT_TRUE(YmReceiveFiles(Port));
  EXPECT_EQ(ReadHostFile("M"), content);
  Canary& c = TheCanary();
  ASSERT_NE(c.Block, nullptr);
  EXPECT_GT(c.Size, 0u);
  EXPECT_EQ(std::count(c.Block, c.Block + c.Size, CanaryMark), static_cast<long>(c.Size));
  FreeMem(c.Block, c.Size);
  c = Canary{};
  ReleaseSqueeze();
}

TEST_F(YmReceiveTest, RepeatedBlockIsNotStoredTwice) {
  const std::string content = Content(2048, 2);
  Tx().Header(HeaderFor("D", 2048)).Block(1, PieceOfContent(content, 0));
  Tx().Block(1, PieceOfContent(content, 0)).Block(2, PieceOfContent(content, 1)).End().Close();
  EXPECT_TRUE(YmReceiveFiles(Port));
  EXPECT_EQ(ReadHostFile("D"), content);
}

TEST_F(YmReceiveTest, RepeatedHeaderIsTakenAsARepeat) {
  // The header's ACK was lost: the sender sends block 0 again, and then the
  // data.
  const std::string content = Content(100, 2);
  const Piece h = HeaderFor("R", 100);
  Tx().Header(h).Block(0, h).Block(1, PieceOfContent(content, 0)).End().Close();
  EXPECT_TRUE(YmReceiveFiles(Port));
  EXPECT_EQ(ReadHostFile("R"), content);
}

struct FreeNameCase {
  std::string Name;
  std::vector<std::string> Existing;
  std::string Sent;
  std::string StoredAs;
  friend std::ostream& operator<<(std::ostream& os, const FreeNameCase& c) { return os << c.Name; }
};

class YmReceiveFreeNameTest : public YmReceiveTest,
                              public testing::WithParamInterface<FreeNameCase> {};

TEST_P(YmReceiveFreeNameTest, NeverOverwrites) {
  const FreeNameCase& c = GetParam();
  for (const std::string& e : c.Existing) WriteHostFile(e, "old " + e);
  Tx().File(c.Sent, "new").Close();
  EXPECT_TRUE(YmReceiveFiles(Port));
  EXPECT_EQ(ReadHostFile(c.StoredAs), "new");
  for (const std::string& e : c.Existing) EXPECT_EQ(ReadHostFile(e), "old " + e);
  EXPECT_EQ(HookedNames(), std::vector<std::string>{c.StoredAs});
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].Name, c.StoredAs);
  EXPECT_EQ(Reports()[0].Given, c.Sent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, YmReceiveFreeNameTest,
    testing::Values(FreeNameCase{"Taken", {"FOO.TXT"}, "FOO.TXT", "$OO.TXT"},
                    FreeNameCase{"TakenTwice", {"FOO.TXT", "$OO.TXT"}, "FOO.TXT", "$$O.TXT"},
                    FreeNameCase{"DotKept", {"A.B", "$.B"}, "A.B", "$.$"}),
    [](const auto& p) { return p.param.Name; });

TEST_F(YmReceiveTest, DanglingSymlinkCountsAsTaken) {
  std::filesystem::create_symlink("/nonexistent/target", "S.TXT");
  Tx().File("S.TXT", "new").Close();
  EXPECT_TRUE(YmReceiveFiles(Port));
  EXPECT_EQ(ReadHostFile("$.TXT"), "new");
  EXPECT_FALSE(std::filesystem::exists("/nonexistent/target"));
  EXPECT_TRUE(std::filesystem::is_symlink("S.TXT"));
}

TEST_F(YmReceiveTest, ADirectoryOfTheNameCountsAsTaken) {
  std::filesystem::create_directory("DIR");
  Tx().File("DIR", "new").Close();
  EXPECT_TRUE(YmReceiveFiles(Port));
  EXPECT_EQ(ReadHostFile("$IR"), "new");
}

// Hook that makes an entry appear under the free name between the test and
// the create.
void PlantSymlink(uint16_t port, std::string name) {
  ymtest::RecordName(port, name);
  std::filesystem::create_symlink("planted-target", name);
}

// Headers that cannot be stored: acknowledged, then the exchange is
// cancelled at the first data prompt; nothing is created.
struct RefusalCase {
  std::string Name;
  std::string HeaderText;
  std::vector<std::string> Existing;
  bool Plant;  // an entry appears after the existence test
  YmFileCause Cause = YmFileCause::NameRefused;
  friend std::ostream& operator<<(std::ostream& os, const RefusalCase& c) { return os << c.Name; }
};

class YmReceiveRefusalTest : public YmReceiveTest,
                             public testing::WithParamInterface<RefusalCase> {};

TEST_P(YmReceiveRefusalTest, RefusesAndCancels) {
  const RefusalCase& c = GetParam();
  for (const std::string& e : c.Existing) WriteHostFile(e, "old");
  if (c.Plant) XferSetFileNameHook(Port, PlantSymlink);
  const std::string before = "P";
  WriteHostFile("P", "kept");
  // The sender would go on with block 1; the receiver cancels first.
  Tx().Header(HeaderFor(c.HeaderText));
  EXPECT_FALSE(YmReceiveFiles(Port));
  // The ACK for the header, then the cancel instead of the 'C' for the data.
  EXPECT_EQ(Peer().HeardBytes(), (Bytes{CrcRequest, ACK, CAN, CAN, CAN}));
  std::vector<std::string> want = c.Existing;
  want.push_back("P");
  if (c.Plant) want.push_back(HookedNames().at(0));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Entries(), want);
  for (const std::string& e : c.Existing) EXPECT_EQ(ReadHostFile(e), "old");
  EXPECT_FALSE(std::filesystem::exists("planted-target"));
  ExpectLeftRight();
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].Result, YmFileResult::Refused);
  EXPECT_EQ(Reports()[0].Cause, c.Cause);
  EXPECT_EQ(Reports()[0].Moved, 0);
  XferSetAbortHook(Port, NeverAbort);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, YmReceiveRefusalTest,
    testing::Values(
        RefusalCase{"NothingAfterTheSeparator", Hdr("DOC\\", "5 "), {}, false},
        RefusalCase{"Dot", Hdr(".", "5 "), {}, false},
        RefusalCase{"AllSpaces", Hdr("   ", "5 "), {}, false},
        RefusalCase{"SpacesAfterAPath", Hdr("dir/ ", "5 "), {}, false},
        RefusalCase{"DotDot", Hdr("x/..", "5 "), {}, false},
        RefusalCase{"NameOf80", std::string(80, 'n') + Hdr("", "5 "), {}, false},
        RefusalCase{"SizeTextOf16", Hdr("S", "1234567890123456 "), {}, false,
                    YmFileCause::SizeRefused},
        RefusalCase{"SizeNotANumber", Hdr("N", "x1 "), {}, false, YmFileCause::SizeRefused},
        RefusalCase{"NegativeSize", Hdr("N", "-1 "), {}, false, YmFileCause::SizeRefused},
        RefusalCase{"EveryDollarFormTaken", Hdr("A.B", "5 "), {"A.B", "$.B", "$.$"},
                    false, YmFileCause::NoFreeName},
        RefusalCase{"EntryAppearsAfterTheTest", Hdr("Q", "5 "), {}, true,
                    YmFileCause::NotCreated}),
    [](const auto& p) { return p.param.Name; });

TEST_F(YmReceiveTest, SenderCancelsInTheSecondFile) {
  const std::string a = Content(3000, 1), b = Content(5000, 2);
  Tx().File("FIRST", a).Header(HeaderFor("SECOND", 5000)).Block(1, PieceOfContent(b, 0));
  Tx().Send(Cancel);
  EXPECT_FALSE(YmReceiveFiles(Port));
  EXPECT_EQ(ReadHostFile("FIRST"), a);
  EXPECT_EQ(Entries(), std::vector<std::string>{"FIRST"}) << "the partial file is deleted";
  ExpectLeftRight();
  ASSERT_EQ(Reports().size(), 2u);
  EXPECT_EQ(Reports()[0].Result, YmFileResult::Received);
  EXPECT_EQ(Reports()[1].Result, YmFileResult::Failed);
  EXPECT_EQ(Reports()[1].Cause, YmFileCause::Exchange);
  EXPECT_EQ(Reports()[1].Exchange, XferAborted);
  EXPECT_EQ(Reports()[1].Moved, 1024) << "one block came before the cancel";
  EXPECT_EQ(Reports()[1].Size, 5000);
}

TEST_F(YmReceiveTest, SenderCancelsWhileAHeaderIsAwaited) {
  // One CAN is enough while block 0 is awaited.
  Tx().File("ONE", "1").Send({CAN});
  EXPECT_FALSE(YmReceiveFiles(Port));
  EXPECT_EQ(Entries(), std::vector<std::string>{"ONE"});
  ExpectLeftRight();
}

TEST_F(YmReceiveTest, NoHeaderAtAll) {
  EXPECT_FALSE(YmReceiveFiles(Port));
  EXPECT_TRUE(Entries().empty());
  // Ten prompts with 'C', then the cancel.
  Bytes want(10, CrcRequest);
  want.insert(want.end(), Cancel.begin(), Cancel.end());
  EXPECT_EQ(Peer().HeardBytes(), want);
  ExpectLeftRight();
}

TEST_F(YmReceiveTest, RefusedPortAndNoBuffer) {
  EXPECT_FALSE(YmReceiveFiles(0));
  EXPECT_FALSE(YmReceiveFiles(5));
  SqueezeHeap(1000);
  EXPECT_FALSE(YmReceiveFiles(Port));
  ReleaseSqueeze();
  EXPECT_TRUE(OnLine().empty());
}

using testsupport::FileSizeLimit;

TEST_F(YmReceiveTest, FailedWriteOfAFullBufferCancelsAndDeletes) {
  const std::string big = Content(20000, 5);
  Tx().File("SMALL", "s").Header(HeaderFor("BIG", big.size()));
  for (uint8_t k = 0; k < 8; ++k) Tx().Block(static_cast<uint8_t>(k + 1), PieceOfContent(big, k));
  bool result = true;
  {
    FileSizeLimit limit(4096);
    result = YmReceiveFiles(Port);
  }
  EXPECT_FALSE(result);
  // The eighth block filled the buffer; its write fell short, and the next
  // prompt cancelled instead of acknowledging.
  const Bytes heard = Peer().HeardBytes();
  ASSERT_GE(heard.size(), 3u);
  EXPECT_EQ(Bytes(heard.end() - 3, heard.end()), Cancel);
  EXPECT_EQ(Entries(), std::vector<std::string>{"SMALL"});
  ASSERT_EQ(Reports().size(), 2u);
  EXPECT_EQ(Reports()[1].Result, YmFileResult::Failed);
  EXPECT_EQ(Reports()[1].Cause, YmFileCause::NotWritten);
  EXPECT_EQ(Reports()[1].IoCode, 0) << "a full disk: a short count, no error code";
  EXPECT_EQ(Reports()[1].Moved, 8192) << "the bytes that came, not the 20000 announced";
  EXPECT_EQ(Reports()[1].Size, 20000);
  ExpectLeftRight();
  XferSetAbortHook(Port, NeverAbort);
}

TEST_F(YmReceiveTest, FailedLastWriteCancelsTheEndAndDeletesTheFile) {
  // The last write and the close come before the EOT is acknowledged: a
  // full disk then cancels the exchange, so the sender does not take the
  // file for delivered.
  const std::string five = Content(5000, 6);
  Tx().Header(HeaderFor("FIVE", five.size()));
  for (uint8_t k = 0; k < 5; ++k) Tx().Block(static_cast<uint8_t>(k + 1), PieceOfContent(five, k));
  Tx().Send({EOT}).Send({EOT});
  bool result = true;
  {
    FileSizeLimit limit(4096);
    result = YmReceiveFiles(Port);
  }
  EXPECT_FALSE(result);
  EXPECT_TRUE(Entries().empty());
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].Result, YmFileResult::Failed);
  EXPECT_EQ(Reports()[0].Cause, YmFileCause::NotWritten);
  EXPECT_EQ(Reports()[0].Moved, 5000) << "the last block's filling is not counted";
  const Bytes heard = Peer().HeardBytes();
  ASSERT_GE(heard.size(), 4u);
  EXPECT_EQ(Bytes(heard.end() - 4, heard.end()), Cat({{NAK}, Cancel})) << "no ACK to the EOT";
}

}  // namespace
