// The Zmodem sender against scripted receivers: the bytes it puts on the
// line frame by frame, its answer to ZRPOS and ZSKIP, its waits for a
// receiver that says nothing, and a receiver's cancel.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/transfer/ZmFixture.h"
#include "transfer/private/ZmFileInfo.h"

namespace {

using namespace zmtest;
using xmtest::SameBytes;

constexpr int64_t FileTime = 1600000000;  // an even second: DOS times count in twos

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 37 + i / 11) & 0xFF);
  return s;
}

Bytes Start() { return Cat({Text("rz\r"), Hex(zm::PositionHeader(zm::ZRQINIT, 0))}); }
Bytes ReceiverInit(uint8_t caps = zm::CANFDX | zm::CANOVIO | zm::CANFC32) {
  return Hex(zm::FlagsHeader(zm::ZRINIT, caps));
}
// The file's time of last change as the directory search tells it.
int64_t ChangeTime(const std::string& name) {
  SearchRec entry;
  EXPECT_EQ(FindFirst(name, 0, entry), 0);
  return entry.HostTime;
}

Bytes FileOf(const std::string& name, size_t size, uint32_t left, int64_t bytesLeft, bool crc32 = true) {
  uint8_t info[1024];
  const size_t n = zm::BuildFileInfo(name, static_cast<uint32_t>(size), ChangeTime(name), left, bytesLeft, info, sizeof info);
  return Cat({Bin(zm::FlagsHeader(zm::ZFILE, zm::ZCBIN), crc32), Sub(Bytes(info, info + n), zm::ZCRCW, crc32)});
}
// Our sender's data: ZDATA, subpackets of `piece`, the last ZCRCE (an
// empty one at the end already), a ZCRCQ every 4096 bytes, ZEOF.
Bytes StreamOf(const std::string& content, uint32_t at = 0, size_t piece = 1024, bool crc32 = true) {
  Bytes out = Bin(zm::PositionHeader(zm::ZDATA, at), crc32);
  if (at >= content.size()) out = Cat({out, Sub({}, zm::ZCRCE, crc32)});
  size_t sinceQuery = 0;  // every 4096 bytes a ZCRCQ asks how far the receiver got
  for (size_t k = at; k < content.size(); k += piece) {
    const bool last = k + piece >= content.size();
    const size_t got = std::min(piece, content.size() - k);
    const bool query = !last && sinceQuery + got >= 4096;
    sinceQuery = query ? 0 : sinceQuery + got;
    const uint8_t end = last ? zm::ZCRCE : query ? zm::ZCRCQ : zm::ZCRCG;
    out = Cat({out, Sub(Text(content.substr(k, piece)), end, crc32)});
  }
  return Cat({out, Bin(zm::PositionHeader(zm::ZEOF, static_cast<uint32_t>(content.size())), crc32)});
}

class ZmSendTest : public ZmTest {
 protected:
  void Make(const std::string& name, const std::string& content) {
    WriteHostFile(name, content);
    const timeval times[2] = {{FileTime, 0}, {FileTime, 0}};
    ASSERT_EQ(utimes(name.c_str(), times), 0);
  }
};

TEST_F(ZmSendTest, StreamsEachFileAndClosesTheBatch) {
  struct Case {
    const char* Name;
    size_t Size;
  };
  for (const Case c : {Case{"zero.bin", 0}, Case{"one.bin", 1}, Case{"k.bin", 1024}, Case{"many.bin", 5000}}) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    const std::string content = Pattern(c.Size);
    Make(c.Name, content);
    EXPECT_EQ(ChangeTime(c.Name), FileTime);  // the time ZFILE announces
    const Bytes file = FileOf(c.Name, c.Size, 1, static_cast<int64_t>(c.Size));
    const Bytes stream = StreamOf(content);
    Peer().After(Start().size(), ReceiverInit());
    Peer().After(file.size(), Rpos(0));
    Peer().After(stream.size(), ReceiverInit());
    Peer().After(Fin().size(), Fin());
    EXPECT_TRUE(ZmSendBatch(Port, {c.Name}));
    EXPECT_TRUE(SameBytes(OnLine(), Cat({Start(), file, stream, Fin(), Text("OO")})));
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].Result, YmFileResult::Sent);
    EXPECT_EQ(Reports()[0].Moved, static_cast<int64_t>(c.Size));
  }
}

TEST_F(ZmSendTest, FollowsTheReceiversChecksAndEscapes) {
  const std::string content = Pattern(1500);
  Make("e.bin", content);
  Peer().After(Start().size(), ReceiverInit(zm::CANFDX | zm::CANOVIO | zm::ESCCTL));
  EXPECT_FALSE(ZmSendBatch(Port, {"e.bin"}));  // nobody answers the ZFILE
  const Bytes line = OnLine();
  const Bytes head(line.begin() + static_cast<long>(Start().size()), line.end());
  ASSERT_GT(head.size(), 3u);
  EXPECT_EQ(head[2], zm::ZBIN);  // CRC-16: no CANFC32
  // Under ESCCTL no control byte goes bare in the frames (the ZFILE sent
  // again and again), but for the XON after ZCRCW; the cancel at the end
  // has its backspaces.
  ASSERT_GT(head.size(), CancelString().size());
  size_t bare = 0;
  for (auto b = head.begin(); b != head.end() - static_cast<long>(CancelString().size()); ++b) {
    bare += (*b < 0x20 && *b != zm::ZDLE && *b != zm::XON) || *b == 0x7F;
  }
  EXPECT_EQ(bare, 0u);
}

TEST_F(ZmSendTest, GoesBackToTheAskedPositionWithShorterSubpackets) {
  const std::string content = Pattern(6000);
  Make("r.bin", content);
  const Bytes file = FileOf("r.bin", 6000, 1, 6000);
  Peer().After(Start().size(), ReceiverInit());
  Peer().After(file.size(), Rpos(0));
  // Two subpackets in, the receiver lost the second.
  Peer().After(Bin(zm::PositionHeader(zm::ZDATA, 0)).size() + 2 * 1024 + 600, Rpos(1024));
  EXPECT_FALSE(ZmSendBatch(Port, {"r.bin"}));  // nobody answers ZEOF in the end
  const Bytes line = OnLine();
  const Bytes resumed = Cat({Bin(zm::PositionHeader(zm::ZDATA, 1024)),
                             Sub(Text(content.substr(1024, 512)), zm::ZCRCG)});
  EXPECT_NE(std::search(line.begin(), line.end(), resumed.begin(), resumed.end()), line.end());
  EXPECT_EQ(Chan().Errors, 1);
  // ZEOF with the whole length went, over and over.
  const Bytes eof = Bin(zm::PositionHeader(zm::ZEOF, 6000));
  EXPECT_NE(std::search(line.begin(), line.end(), eof.begin(), eof.end()), line.end());
}

TEST_F(ZmSendTest, ASkippedFileIsReportedAndTheNextGoes) {
  Make("a.bin", "aaa");
  Make("b.bin", "bbbb");
  const Bytes fileA = FileOf("a.bin", 3, 2, 7);
  const Bytes fileB = FileOf("b.bin", 4, 1, 4);
  Peer().After(Start().size(), ReceiverInit());
  Peer().After(fileA.size(), Skip());
  Peer().After(fileB.size(), Rpos(0));
  Peer().After(StreamOf("bbbb").size(), ReceiverInit());
  Peer().After(Fin().size(), Fin());
  EXPECT_FALSE(ZmSendBatch(Port, {"*.bin"}));  // not every file went
  EXPECT_TRUE(SameBytes(OnLine(), Cat({Start(), fileA, fileB, StreamOf("bbbb"), Fin(), Text("OO")})));
  ASSERT_EQ(Reports().size(), 2u);
  EXPECT_EQ(Reports()[0].Result, YmFileResult::Skipped);
  EXPECT_EQ(Reports()[1].Result, YmFileResult::Sent);
}

TEST_F(ZmSendTest, WithNoReceiverItAsksEveryTenSecondsThenGivesUp) {
  Make("n.bin", "n");
  EXPECT_FALSE(ZmSendBatch(Port, {"n.bin"}));
  const Bytes rq = Hex(zm::PositionHeader(zm::ZRQINIT, 0));
  Bytes want = Text("rz\r");
  for (int i = 0; i < 12; ++i) want = Cat({want, rq});
  EXPECT_TRUE(SameBytes(OnLine(), want));
  const auto& heard = Peer().Heard();
  for (size_t i = 1; i < 12; ++i) {
    const int64_t gap = heard[3 + i * rq.size()].AtMs - heard[3 + (i - 1) * rq.size()].AtMs;
    EXPECT_GE(gap, 8000);
    EXPECT_LE(gap, 10100);
  }
  EXPECT_TRUE(Reports().empty());
}

TEST_F(ZmSendTest, AReceiversCancelEndsTheSendAtOnce) {
  Make("c.bin", Pattern(200000));
  const Bytes file = FileOf("c.bin", 200000, 1, 200000);
  Peer().After(Start().size(), ReceiverInit());
  Peer().After(file.size(), Rpos(0));
  Peer().After(3000, Bytes(8, 0x18));
  EXPECT_FALSE(ZmSendBatch(Port, {"c.bin"}));
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].Result, YmFileResult::Failed);
  EXPECT_EQ(Reports()[0].Exchange, XferAborted);
  EXPECT_LT(OnLine().size(), 20000u);  // it stopped within a few subpackets
}

TEST_F(ZmSendTest, AReceiverThatAsksForTheSamePositionForEverIsCancelled) {
  Make("l.bin", Pattern(3000));
  const Bytes file = FileOf("l.bin", 3000, 1, 3000);
  Peer().After(Start().size(), ReceiverInit());
  Peer().After(file.size(), Rpos(0));
  for (int i = 0; i < 400; ++i) Peer().After(40, Rpos(0));
  EXPECT_FALSE(ZmSendBatch(Port, {"l.bin"}));
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].Exchange, XferTooManyErrors);
  const Bytes line = OnLine();
  const Bytes cancel = CancelString();
  ASSERT_GE(line.size(), cancel.size());
  EXPECT_TRUE(std::equal(cancel.begin(), cancel.end(), line.end() - static_cast<long>(cancel.size())));
  EXPECT_GT(Peer().StepsLeft(), 0u);  // it gave up before the receiver did
}

TEST_F(ZmSendTest, NothingMatchingSendsNothing) {
  EXPECT_FALSE(ZmSendBatch(Port, {"*.none"}));
  EXPECT_FALSE(ZmSendBatch(9, {"*"}));
  EXPECT_TRUE(OnLine().empty());
}

TEST_F(ZmSendTest, RefusedPortsAndSpecificationsSendNothing) {
  WriteHostFile("A.TXT", "x");
  EXPECT_FALSE(ZmSendBatch(0, {"A.TXT"}));
  EXPECT_FALSE(ZmSendBatch(5, {"A.TXT"}));
  EXPECT_FALSE(ZmSendBatch(Port, {"A.TXT", std::string(77, '*') + "TXT"})) << "longer than 79";
  EXPECT_TRUE(OnLine().empty());
}

}  // namespace
