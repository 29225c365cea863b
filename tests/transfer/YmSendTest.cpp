// The batch sender against a scripted receiver: the blocks on the line, in
// order and numbered, the result, the hooks, the flags and the heap.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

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

// The receiver's start comes after the sender's purge has ended.
constexpr int64_t StartDelayMs = 2'500;

// The header block of a file, as the layout gives it.
// Our header for a file of the fixture: its size, then its time in octal.
Piece HeaderFor(const std::string& name, size_t size) {
  return PieceOf(HeaderBlock(name + '\0' + std::to_string(size) + ' ' + "14524770400"));
}

// A Ymodem receiver as a script, and the bytes the sender must put on the
// line against it.
class Receiver {
 public:
  explicit Receiver(testsupport::ScriptedPeer& peer) : peer_(peer) {}
  // Asks for a header with 'C', then acknowledges it and asks again with
  // 'C', as a Ymodem receiver does (the sender's purge swallows that one).
  Receiver& Header(const Piece& header) {
    peer_.Now({CrcRequest}, StartDelayMs);
    Block(0, header, {ACK, CrcRequest});
    afterHeader_ = true;
    return *this;
  }
  Receiver& Block(uint8_t number, const Piece& p, Bytes answer = {ACK}) {
    const Bytes frame = Frame(number, p, true);
    peer_.After(frame.size(), std::move(answer));
    wire_ = Cat({wire_, frame});
    afterHeader_ = false;
    return *this;
  }
  // The EOT is acknowledged. Right after a header (an empty file) the
  // receiver's second 'C' is still waiting: the sender takes it as a failed
  // answer and sends EOT again.
  Receiver& End() {
    peer_.After(1, {ACK});
    wire_.push_back(EOT);
    if (afterHeader_) {
      peer_.After(1, {});
      wire_.push_back(EOT);
    }
    afterHeader_ = false;
    return *this;
  }
  // One file: header, pieces, EOT.
  Receiver& File(const std::string& name, const std::string& content) {
    Header(HeaderFor(name, content.size()));
    for (size_t k = 0; k * 1024 < content.size(); ++k) {
      Block(static_cast<uint8_t>(k + 1), PieceOfContent(content, k));
    }
    return End();
  }
  Receiver& CloseBatch() { return Header(HeaderEndOfBatch.Block()); }
  // The closing header, answered attempt by attempt ({}: nothing at all).
  Receiver& CloseBatchAnswered(const std::vector<Bytes>& answers) {
    peer_.Now({CrcRequest}, StartDelayMs);
    for (const Bytes& a : answers) Block(0, HeaderEndOfBatch.Block(), a);
    return *this;
  }
  Receiver& Expect(const Bytes& b) {
    wire_ = Cat({wire_, b});
    return *this;
  }
  const Bytes& Wire() const { return wire_; }

 private:
  testsupport::ScriptedPeer& peer_;
  Bytes wire_;
  bool afterHeader_ = false;
};

class YmSendTest : public ymtest::YmTest {
 protected:
  void SetUp() override {
    YmTest::SetUp();
    rx_ = std::make_unique<Receiver>(Peer());
  }
  Receiver& Rx() { return *rx_; }
  void ExpectBatchLeftRight() {
    EXPECT_FALSE(Chan().Batch);
    EXPECT_TRUE(Chan().SendRestart);
  }
  void ExpectLine() {
    EXPECT_TRUE(xmtest::SameBytes(OnLine(), Rx().Wire()));
    EXPECT_TRUE(Peer().Done()) << Peer().StepsLeft() << " steps left";
  }

 private:
  std::unique_ptr<Receiver> rx_;
};

struct FileCase {
  std::string Name;
  size_t Size;
  friend std::ostream& operator<<(std::ostream& os, const FileCase& c) { return os << c.Name; }
};

class YmSendOneFileTest : public YmSendTest, public testing::WithParamInterface<FileCase> {};

TEST_P(YmSendOneFileTest, HeaderPiecesEotAndTheClosingHeader) {
  const FileCase& c = GetParam();
  const std::string content = Content(c.Size, 3);
  WriteHostFile("F.BIN", content);
  Rx().File("F.BIN", content).CloseBatch();
  EXPECT_TRUE(YmSendFiles(Port, "*.BIN"));
  ExpectLine();
  ExpectBatchLeftRight();
  EXPECT_FALSE(Chan().LongBlocks) << "the closing header went as a short block";
  EXPECT_EQ(HookedNames(), std::vector<std::string>{"F.BIN"});
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].Result, YmFileResult::Sent);
  EXPECT_EQ(Reports()[0].Size, static_cast<int64_t>(c.Size));
}

// 0: no data block at all. 1025: two pieces, the second one byte and 1023
// zeros. 8192: the buffer's size, so the second read brings nothing.
// 8193 and 20000: reads after the first, the last one short.
INSTANTIATE_TEST_SUITE_P(Sizes, YmSendOneFileTest,
                         testing::Values(FileCase{"Empty", 0}, FileCase{"OneByte", 1},
                                         FileCase{"OnePiece", 1024}, FileCase{"TwoPieces", 1025},
                                         FileCase{"BufferSize", 8192},
                                         FileCase{"BufferAndOne", 8193},
                                         FileCase{"SeveralReads", 20000}),
                         [](const auto& p) { return p.param.Name; });

TEST_F(YmSendTest, EmptyFileIsHeaderWithSizeZeroThenEot) {
  WriteHostFile("E", "");
  Rx().Header(HeaderFor("E", 0)).End().CloseBatch();
  EXPECT_TRUE(YmSendFiles(Port, "E"));
  ExpectLine();
}

TEST_F(YmSendTest, SecondPieceOfA1025ByteFileIsOneByteAndZeros) {
  const std::string content = Content(1025, 9);
  WriteHostFile("A.TXT", content);
  Bytes second(1024, 0);
  second[0] = static_cast<uint8_t>(content[1024]);
  Rx().Header(HeaderFor("A.TXT", 1025)).Block(1, PieceOfContent(content, 0)).Block(2, PieceOf(second));
  Rx().End().CloseBatch();
  EXPECT_TRUE(YmSendFiles(Port, "a.txt"));
  ExpectLine();
}

TEST_F(YmSendTest, ThreeFilesInNameOrderThenTheEmptyHeader) {
  // Written out of order, matched without regard to case; the hidden file
  // and the directory do not match.
  WriteHostFile("c.dat", Content(3000, 1));
  WriteHostFile("A.DAT", Content(10, 2));
  WriteHostFile("B.dat", "");
  WriteHostFile(".H.DAT", "hidden");
  std::filesystem::create_directory("D.DAT");
  Rx().File("A.DAT", Content(10, 2)).File("B.dat", "").File("c.dat", Content(3000, 1)).CloseBatch();
  EXPECT_TRUE(YmSendFiles(Port, "*.DAT"));
  ExpectLine();
  EXPECT_EQ(HookedNames(), (std::vector<std::string>{"A.DAT", "B.dat", "c.dat"}));
  ExpectBatchLeftRight();
}

TEST_F(YmSendTest, DirectoryPartGoesToTheHookNotTheHeader) {
  std::filesystem::create_directories("C:/OUT");
  WriteHostFile("C:/OUT/A.TXT", Content(1025, 9));
  WriteHostFile("C:/OUT/B.LOG", "not matched");
  Rx().File("A.TXT", Content(1025, 9)).CloseBatch();
  EXPECT_TRUE(YmSendFiles(Port, "C:\\OUT\\*.TXT"));
  ExpectLine();
  EXPECT_EQ(HookedNames(), std::vector<std::string>{"C:\\OUT\\A.TXT"});
}

TEST_F(YmSendTest, ReceiverCancelsInTheSecondFile) {
  const std::string two = Content(3000, 5);
  WriteHostFile("1.X", Content(100, 4));
  WriteHostFile("2.X", two);
  WriteHostFile("3.X", "never sent");
  Rx().File("1.X", Content(100, 4));
  Rx().Header(HeaderFor("2.X", 3000)).Block(1, PieceOfContent(two, 0));
  Rx().Block(2, PieceOfContent(two, 1), {CAN});
  EXPECT_FALSE(YmSendFiles(Port, "*.X"));
  ExpectLine();
  EXPECT_EQ(HookedNames(), (std::vector<std::string>{"1.X", "2.X"}));
  ASSERT_EQ(Reports().size(), 2u);
  EXPECT_EQ(Reports()[1].Result, YmFileResult::Failed);
  EXPECT_EQ(Reports()[1].Cause, YmFileCause::Exchange);
  EXPECT_EQ(Reports()[1].Exchange, XferAborted);
  EXPECT_EQ(Reports()[1].Moved, 1024) << "the bytes acknowledged, not the 3000 announced";
  ExpectBatchLeftRight();
  EXPECT_TRUE(Chan().LongBlocks) << "a failure in a file's data leaves long blocks set";
}

TEST_F(YmSendTest, FailedHeaderEndsTheBatchAtOnce) {
  WriteHostFile("A", "a");
  WriteHostFile("B", "b");
  const Bytes header = Frame(0, HeaderFor("A", 1), true);
  Peer().Now({CrcRequest}, StartDelayMs);
  for (int i = 0; i < 11; ++i) {
    Peer().After(header.size(), {NAK});
    Rx().Expect(header);
  }
  Rx().Expect(Cancel);
  EXPECT_FALSE(YmSendFiles(Port, "?"));
  ExpectLine();
  EXPECT_EQ(HookedNames(), std::vector<std::string>{"A"});
  ExpectBatchLeftRight();
  EXPECT_FALSE(Chan().LongBlocks);
}

TEST_F(YmSendTest, NothingMatches) {
  WriteHostFile("A.TXT", "x");
  EXPECT_FALSE(YmSendFiles(Port, "*.BIN"));
  EXPECT_FALSE(YmSendFiles(Port, "NODIR\\*.*"));
  EXPECT_TRUE(OnLine().empty());
  EXPECT_TRUE(HookedNames().empty());
  EXPECT_EQ(Clock().ElapsedMs(), 0) << "no wait for a receiver";
}

TEST_F(YmSendTest, RefusedPortsAndSpecifications) {
  WriteHostFile("A.TXT", "x");
  EXPECT_FALSE(YmSendFiles(0, "A.TXT"));
  EXPECT_FALSE(YmSendFiles(5, "A.TXT"));
  EXPECT_FALSE(YmSendFiles(Port, std::string(77, '*') + "TXT")) << "longer than 79";
  EXPECT_TRUE(OnLine().empty());
  EXPECT_TRUE(HookedNames().empty());
}

TEST_F(YmSendTest, NoBufferOf1024Bytes) {
  WriteHostFile("A.TXT", "x");
  SqueezeHeap(1000);
  EXPECT_FALSE(YmSendFiles(Port, "A.TXT"));
  EXPECT_TRUE(OnLine().empty());
  EXPECT_TRUE(HookedNames().empty());
  ReleaseSqueeze();
}

TEST_F(YmSendTest, SmallerBufferReadsInSmallerChunks) {
  // 3000 bytes of heap give a 2048-byte buffer; a 5000-byte file then takes
  // three reads, and the pieces on the line are the same.
  const std::string content = Content(5000, 8);
  WriteHostFile("S", content);
  SqueezeHeap(3000);
  Rx().File("S", content).CloseBatch();
  EXPECT_TRUE(YmSendFiles(Port, "S"));
  ExpectLine();
  ReleaseSqueeze();
}

// A hook that deletes the file it is told of, so that the open that
// follows fails whoever runs the test.
void DeleteNamedFile(uint16_t port, std::string name) {
  ymtest::RecordName(port, name);
  if (name == "B") std::filesystem::remove(name);
}

TEST_F(YmSendTest, FileThatCannotBeOpenedIsSkippedBeforeItsHeader) {
  WriteHostFile("A", "a");
  WriteHostFile("B", "b");
  WriteHostFile("C", "c");
  XferSetFileNameHook(Port, DeleteNamedFile);
  Rx().File("A", "a").File("C", "c").CloseBatch();
  EXPECT_FALSE(YmSendFiles(Port, "?")) << "not every match was sent";
  ExpectLine();
  EXPECT_EQ(HookedNames(), (std::vector<std::string>{"A", "B", "C"}));
  ASSERT_EQ(Reports().size(), 3u);
  EXPECT_EQ(Reports()[0].Result, YmFileResult::Sent);
  EXPECT_EQ(Reports()[1].Result, YmFileResult::Skipped);
  EXPECT_EQ(Reports()[1].Cause, YmFileCause::NotRead);
  EXPECT_EQ(Reports()[1].IoCode, pc::DosFileNotFound);
  EXPECT_EQ(Reports()[2].Result, YmFileResult::Sent);
}

TEST_F(YmSendTest, FileThatOpensButCannotBeReadIsSkippedBeforeItsHeader) {
  // The process's own memory file opens for reading and writing, and its
  // first read fails.
  std::filesystem::create_symlink("/proc/self/mem", "B");
  WriteHostFile("C", "c");
  Rx().File("C", "c").CloseBatch();
  EXPECT_FALSE(YmSendFiles(Port, "?"));
  ExpectLine();
  EXPECT_EQ(HookedNames(), (std::vector<std::string>{"B", "C"}));
}

TEST_F(YmSendTest, NameTooLongForAHeaderIsSkipped) {
  const std::string longName(126, 'L');
  WriteHostFile(longName, "x");
  WriteHostFile("M", "m");
  Rx().File("M", "m").CloseBatch();
  EXPECT_FALSE(YmSendFiles(Port, "*"));
  ExpectLine();
}

TEST_F(YmSendTest, OnlySkippedFilesStillCloseTheBatch) {
  WriteHostFile(std::string(126, 'L'), "x");
  Rx().CloseBatch();
  EXPECT_FALSE(YmSendFiles(Port, "*"));
  ExpectLine();
}

}  // namespace

namespace {

TEST_F(YmSendTest, SeveralSpecificationsMakeOneBatch) {
  WriteHostFile("A.TXT", "a");
  WriteHostFile("B.BIN", Content(1500, 3));
  WriteHostFile("C.TXT", "c");
  Rx().File("A.TXT", "a").File("C.TXT", "c").File("B.BIN", Content(1500, 3)).CloseBatch();
  EXPECT_TRUE(YmSendBatch(Port, {"*.TXT", "*.BIN"}));
  ExpectLine();
  ExpectBatchLeftRight();
}

TEST_F(YmSendTest, ASpecificationThatMatchesNothingAmongOthers) {
  WriteHostFile("A.TXT", "a");
  Rx().File("A.TXT", "a").CloseBatch();
  EXPECT_FALSE(YmSendBatch(Port, {"*.NONE", "A.TXT"}));
  ExpectLine();
}

TEST_F(YmSendTest, NoSpecificationMatches) {
  EXPECT_FALSE(YmSendBatch(Port, {"*.NONE", "X"}));
  EXPECT_FALSE(YmSendBatch(Port, {}));
  EXPECT_TRUE(OnLine().empty());
}

}  // namespace

namespace {

TEST_F(YmSendTest, ReadOnlyFilesGoAndTheOpenAsksOnlyToRead) {
  // An upload only reads: a read-only file goes like any other, and stays
  // as it was.
  WriteHostFile("R.TXT", "r");
  WriteHostFile("W.TXT", "w");
  std::filesystem::permissions("R.TXT", std::filesystem::perms::owner_read |
                                            std::filesystem::perms::group_read |
                                            std::filesystem::perms::others_read);
  Rx().File("R.TXT", "r").File("W.TXT", "w").CloseBatch();
  EXPECT_TRUE(YmSendFiles(Port, "*.TXT"));
  ExpectLine();
  EXPECT_EQ(HookedNames(), (std::vector<std::string>{"R.TXT", "W.TXT"}));
  EXPECT_EQ(ReadHostFile("R.TXT"), "r");
  EXPECT_EQ(FileMode, FileModeReadWrite) << "the caller's file mode is left as it was";
}

// A file that gives fewer bytes than its directory entry announced has
// shrunk since the search: the receiver holds a header with the old size,
// so the exchange is cancelled where the data runs out, and the file is
// reported failed with the bytes that went.
struct ShrinkCase {
  std::string Name;
  size_t Announced;
  size_t ShrinksTo;
  uint16_t AfterBlock;  // the progress report that cuts the file; 0: before the open
  size_t PiecesSent;    // acknowledged before the cancel
  friend std::ostream& operator<<(std::ostream& os, const ShrinkCase& c) { return os << c.Name; }
};

std::string& ShrinkingFile() {
  static std::string name;
  return name;
}
ShrinkCase& Shrink() {
  static ShrinkCase c;
  return c;
}
void ShrinkBeforeTheOpen(uint16_t port, std::string name) {
  ymtest::RecordName(port, name);
  if (Shrink().AfterBlock == 0) std::filesystem::resize_file(name, Shrink().ShrinksTo);
}
void ShrinkOnProgress(uint16_t, uint16_t block, uint16_t, uint16_t) {
  if (Shrink().AfterBlock != 0 && block == Shrink().AfterBlock) {
    std::filesystem::resize_file(ShrinkingFile(), Shrink().ShrinksTo);
  }
}

class YmSendShrinkTest : public YmSendTest, public testing::WithParamInterface<ShrinkCase> {};

TEST_P(YmSendShrinkTest, CancelsAndReportsTheFileFailed) {
  const ShrinkCase& c = GetParam();
  Shrink() = c;
  ShrinkingFile() = "S.BIN";
  const std::string content = Content(c.Announced, 4);
  WriteHostFile("S.BIN", content);
  WriteHostFile("T.BIN", "never sent");
  XferSetFileNameHook(Port, ShrinkBeforeTheOpen);
  XferSetProgressHook(Port, ShrinkOnProgress);
  Rx().Header(HeaderFor("S.BIN", c.Announced));
  for (size_t k = 0; k < c.PiecesSent; ++k) {
    Rx().Block(static_cast<uint8_t>(k + 1), PieceOfContent(content, k));
  }
  Rx().Expect(Cancel);
  EXPECT_FALSE(YmSendFiles(Port, "*.BIN"));
  ExpectLine();
  ExpectBatchLeftRight();
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].Result, YmFileResult::Failed);
  EXPECT_EQ(Reports()[0].Size, static_cast<int64_t>(c.Announced));
  EXPECT_EQ(Reports()[0].Moved, static_cast<int64_t>(c.PiecesSent * 1024));
  EXPECT_EQ(Reports()[0].Cause, YmFileCause::Shrank);
  XferSetAbortHook(Port, NeverAbort);
}

// A buffer of 8192 bytes: the first read takes eight pieces.
INSTANTIATE_TEST_SUITE_P(
    Cases, YmSendShrinkTest,
    testing::Values(ShrinkCase{"BeforeTheFirstRead", 40960, 1000, 0, 0},
                    ShrinkCase{"ToNothing", 40960, 0, 0, 0},
                    ShrinkCase{"WhileTheFirstReadIsSent", 40960, 1000, 2, 8},
                    ShrinkCase{"InTheLastRead", 8200, 8193, 2, 8}),
    [](const auto& p) { return p.param.Name; });

// A file that grew after its header was built goes up to the announced size
// and no further, the rest of its last piece zeros: the receiver keeps the
// announced size, and the report counts what went. Sizes around the piece
// and buffer bounds, so the cut lands inside a piece, on its end and inside
// a later read.
struct GrowCase {
  std::string Name;
  size_t Announced, Grown;
};
void PrintTo(const GrowCase& c, std::ostream* os) { *os << c.Name; }

class YmSendGrowTest : public YmSendTest, public ::testing::WithParamInterface<GrowCase> {};

TEST_P(YmSendGrowTest, AFileThatGrowsGoesAsAnnounced) {
  const GrowCase& c = GetParam();
  static size_t grown;
  grown = c.Grown;
  const std::string content = Content(c.Grown, 6);
  WriteHostFile("G.BIN", content.substr(0, c.Announced));
  XferSetFileNameHook(Port, [](uint16_t port, std::string name) {
    ymtest::RecordName(port, name);
    testsupport::ScratchDir::WriteHostFile(name, Content(grown, 6));
  });
  Rx().Header(HeaderFor("G.BIN", c.Announced));
  const std::string sent = content.substr(0, c.Announced);
  for (size_t k = 0; k * 1024 < c.Announced; ++k) {
    Rx().Block(static_cast<uint8_t>(k + 1), PieceOfContent(sent, k));
  }
  Rx().End().CloseBatch();
  EXPECT_TRUE(YmSendFiles(Port, "G.BIN"));
  ExpectLine();
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].Result, YmFileResult::Sent);
  EXPECT_EQ(Reports()[0].Moved, static_cast<int64_t>(c.Announced));
}

INSTANTIATE_TEST_SUITE_P(Cases, YmSendGrowTest,
                         ::testing::Values(GrowCase{"InsideAPiece", 1000, 1500},
                                           GrowCase{"OnAPiecesEnd", 2048, 5000},
                                           GrowCase{"InsideALaterRead", 9000, 20000},
                                           GrowCase{"OnTheBuffersEnd", 8192, 9000}),
                         [](const auto& p) { return p.param.Name; });

// The closing header's answer does not change the batch's result. A
// receiver that says nothing at all to two attempts in a row has ended (a
// receiver bound to a tty throws its last ACK away at exit): the batch ends
// as sent, with no error counted, instead of after ten more attempts. A
// receiver that answers sees the bytes it always did.
struct ClosingCase {
  std::string Name;
  std::vector<Bytes> Answers;  // one per attempt
  uint16_t Errors;
};
// Test names and failure messages show a case by its name.
void PrintTo(const ClosingCase& c, std::ostream* os) { *os << c.Name; }

class YmClosingHeaderTest : public YmSendTest, public testing::WithParamInterface<ClosingCase> {};

TEST_P(YmClosingHeaderTest, EndsTheBatchAsSent) {
  const ClosingCase& c = GetParam();
  WriteHostFile("F.BIN", "abc");
  Rx().File("F.BIN", "abc").CloseBatchAnswered(c.Answers);
  EXPECT_TRUE(YmSendFiles(Port, "F.BIN"));
  ExpectLine();
  EXPECT_EQ(Chan().Errors, c.Errors);
  ExpectBatchLeftRight();
}

// A receiver that takes every piece and says nothing to the EOT (its answer
// lost at its exit): the file is sent, and its report says the end was not
// confirmed.
TEST_F(YmSendTest, AnEotNeverAnsweredIsReportedUnconfirmed) {
  WriteHostFile("F.BIN", "abc");
  Rx().Header(HeaderFor("F.BIN", 3)).Block(1, PieceOfContent("abc", 0));
  Peer().After(1, {});  // the EOT; the receiver is gone, no closing header goes
  Rx().Expect({EOT});
  EXPECT_TRUE(YmSendFiles(Port, "F.BIN"));
  ExpectLine();
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].Result, YmFileResult::Sent);
  EXPECT_TRUE(Reports()[0].Unconfirmed);
}

INSTANTIATE_TEST_SUITE_P(Answers, YmClosingHeaderTest,
                         testing::Values(ClosingCase{"Ack", {{ACK}}, 0}, ClosingCase{"Silence", {{}, {}}, 0},
                                         ClosingCase{"SilenceThenAck", {{}, {ACK}}, 0},
                                         ClosingCase{"SilenceThenNakThenSilence", {{}, {NAK}, {}, {}}, 1},
                                         ClosingCase{"NakThenAck", {{NAK}, {ACK}}, 1},
                                         ClosingCase{"NakThenSilence", {{NAK}, {}, {}}, 1},
                                         ClosingCase{"NoiseThenSilence", {{'x'}, {}, {}}, 1}),
                         [](const auto& p) { return p.param.Name; });

}  // namespace
