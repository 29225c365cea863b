// The abort watch and a sender's lone EOT. The watch is asked all through
// the engine's waits: when it and the abort hook answer true, the wait in
// hand ends at once and the operation cancels, in every state; when the
// abort hook answers false, every wait lasts as long as without a watch. A
// reception whose sender sent one EOT after its last acknowledged block and
// then nothing ends complete when the abort hook answers true.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/transfer/XmFixture.h"
#include "tests/transfer/XmGolden.h"

namespace {

using namespace xmgolden;
using xmtest::Port;
using xmtest::SameBytes;

// The watch answers true from a moment of the virtual clock on; the abort
// hook answers as set.
const pc::VirtualClock* watchClock = nullptr;
int64_t watchFromMs = 0;
bool abortAnswer = false;
int watchCalls = 0;
bool Watch() {
  ++watchCalls;
  return watchClock->ElapsedMs() >= watchFromMs;
}
bool AbortAnswer() { return abortAnswer && watchClock->ElapsedMs() >= watchFromMs; }

class XmAbortWatchTest : public xmtest::XmTest {
 protected:
  void SetUp() override {
    XmTest::SetUp();
    watchClock = &Clock();
    watchCalls = 0;
    XferSetAbortHook(Port, AbortAnswer);
  }
  XferResult Receive(uint8_t& response) { return XmReceiveBlock(Port, buffer_.data(), count_, 2, response); }
  // Virtual ms of the last byte the program put on the line.
  int64_t LastHeardMs() { return Peer().Heard().empty() ? -1 : Peer().Heard().back().AtMs; }

 private:
  Bytes buffer_ = Bytes(1024);
  uint16_t count_ = 0;
};

// Each state an operation can wait in, with the watch coming up 5 s into it.
enum class State { AwaitingFirstBlock, InsideABlock, AwaitingAStart, AwaitingABlockAnswer, AwaitingTheEndAnswer };
struct WatchCase {
  std::string Name;
  State In;
  XferResult Result;
};
// Test names and failure messages show a case by its name.
void PrintTo(const WatchCase& c, std::ostream* os) { *os << c.Name; }

class XmWatchStateTest : public XmAbortWatchTest, public testing::WithParamInterface<WatchCase> {};

TEST_P(XmWatchStateTest, AnAbortHeardEndsTheWaitAtOnceWithTheCancel) {
  const WatchCase& c = GetParam();
  const Piece a = Counting128();
  const Bytes block = Frame(1, a, true);
  XferSetAbortWatch(Port, Watch);
  abortAnswer = true;
  XferResult r = XferOk;
  uint8_t response = CrcRequest;
  switch (c.In) {
    case State::AwaitingFirstBlock:
      watchFromMs = 5000;
      r = Receive(response);
      break;
    case State::InsideABlock:
      // Half a block, then nothing: each byte may take two units.
      Peer().After(1, Bytes(block.begin(), block.begin() + 60));
      watchFromMs = 5000;
      r = Receive(response);
      break;
    case State::AwaitingAStart:
      watchFromMs = 5000;
      r = XmSendBlock(Port, a.Data.data());
      break;
    case State::AwaitingABlockAnswer:
    case State::AwaitingTheEndAnswer:
      Chan().SendRestart = false;
      Chan().CrcMode = true;
      Chan().BlockNo = 1;
      watchFromMs = Clock().ElapsedMs() + 1500;  // inside the 2-unit answer wait or the EOT's
      r = c.In == State::AwaitingTheEndAnswer ? XmSendEnd(Port) : XmSendBlock(Port, a.Data.data());
      break;
  }
  EXPECT_EQ(r, c.Result);
  const Bytes line = OnLine();
  ASSERT_GE(line.size(), 3u);
  EXPECT_TRUE(SameBytes(Bytes(line.end() - 3, line.end()), Cancel));
  EXPECT_GE(LastHeardMs(), watchFromMs);
  if (c.In == State::AwaitingABlockAnswer) {
    // A block on its way is let land first: a receiver that takes it whole
    // throws away what came behind it. With no answer the cancel leaves
    // when the answer wait would have ended (2 units after the block).
    EXPECT_GE(LastHeardMs(), 2'000);
    EXPECT_LT(LastHeardMs(), 4'100);
  } else {
    // The cancel leaves as soon as the abort is heard, not at the end of
    // the wait in hand (the shortest of those in these states lasts 2
    // units).
    EXPECT_LT(LastHeardMs(), watchFromMs + 200);
  }
  EXPECT_TRUE(Chan().SendRestart);
  EXPECT_TRUE(Chan().RecvRestart);
}

INSTANTIATE_TEST_SUITE_P(
    States, XmWatchStateTest,
    testing::Values(WatchCase{"AwaitingFirstBlock", State::AwaitingFirstBlock, XferAborted},
                    WatchCase{"InsideABlock", State::InsideABlock, XferAborted},
                    WatchCase{"AwaitingAStart", State::AwaitingAStart, XferStartCancelled},
                    WatchCase{"AwaitingABlockAnswer", State::AwaitingABlockAnswer, XferAborted},
                    WatchCase{"AwaitingTheEndAnswer", State::AwaitingTheEndAnswer, XferAborted}),
    [](const auto& p) { return p.param.Name; });

// A watch whose alarm the abort hook does not confirm changes nothing: the
// prompts go out when they do without a watch, and the hook is still asked.
TEST_F(XmAbortWatchTest, AnAlarmTheAbortHookDoesNotConfirmChangesNoWait) {
  abortAnswer = false;
  watchFromMs = 0;
  uint8_t response = CrcRequest;
  EXPECT_EQ(Receive(response), XferNoResponse);
  std::vector<int64_t> without;
  for (const auto& h : Peer().Heard()) without.push_back(h.AtMs);
  const Bytes lineWithout = OnLine();

  Wire(Port).TakeSent();
  Clock().Set(testsupport::At(2026, 3, 9, 10, 0, 0));
  xmtest::ProgressCalls().clear();
  testsupport::ScriptedPeer again(Wire(Port), Clock());
  XferSetAbortWatch(Port, Watch);
  XferRestart(Port);
  response = CrcRequest;
  EXPECT_EQ(Receive(response), XferNoResponse);
  std::vector<int64_t> with;
  for (const auto& h : again.Heard()) with.push_back(h.AtMs);
  EXPECT_GT(watchCalls, 0);
  EXPECT_EQ(OnLine(), lineWithout);
  // Neither the watch nor the hook reads the clock: the same reads, the
  // same times.
  EXPECT_EQ(with, without);
}

// The sender's lone EOT: one EOT after the last acknowledged block, then
// nothing. When the abort hook answers true the reception ends complete,
// the EOT acknowledged; without an acknowledged last block it is cancelled
// as before.
// An abort heard while a block is on its way: a receiver like rx reads the
// block, answers it and throws away what it has not read yet, so the CANs
// go only after its answer, where it reads them as a cancel.
class XmCancelBehindABlockTest : public XmAbortWatchTest, public testing::WithParamInterface<int64_t> {};

TEST_P(XmCancelBehindABlockTest, TheCancelGoesBehindTheAnswer) {
  const int64_t answerAfterMs = GetParam();
  Chan().SendRestart = false;
  Chan().CrcMode = true;
  Chan().BlockNo = 1;
  XferSetAbortWatch(Port, Watch);
  abortAnswer = true;
  watchFromMs = Clock().ElapsedMs() + 100;  // while the block is still going out
  const Piece a = Counting128();
  const Bytes block = Frame(1, a, true);
  Peer().After(block.size(), {ACK}, answerAfterMs);
  EXPECT_EQ(XmSendBlock(Port, a.Data.data()), XferAborted);
  EXPECT_TRUE(SameBytes(OnLine(), Cat({block, Cancel})));
  const auto& heard = Peer().Heard();
  ASSERT_EQ(heard.size(), block.size() + 3);
  const int64_t blockEnd = heard[block.size() - 1].AtMs;
  EXPECT_GE(heard[block.size()].AtMs, blockEnd + answerAfterMs) << "the CANs came before the answer";
  EXPECT_LE(heard[block.size()].AtMs, blockEnd + answerAfterMs + 50);
}

INSTANTIATE_TEST_SUITE_P(AnswerAfterMs, XmCancelBehindABlockTest, testing::Values(300, 1'200));

struct LoneCase {
  std::string Name;
  bool LastBlockGood;
  XferResult Result;
};
// Test names and failure messages show a case by its name.
void PrintTo(const LoneCase& c, std::ostream* os) { *os << c.Name; }

class XmLoneEotTest : public XmAbortWatchTest, public testing::WithParamInterface<LoneCase> {};

TEST_P(XmLoneEotTest, AnAbortWhileTheSecondEotIsAwaited) {
  const LoneCase& c = GetParam();
  const Piece a = Counting128();
  // The bad block's number cannot be read, so its EOT is no sign of lost data.
  Bytes block = Frame(1, a, true);
  if (!c.LastBlockGood) block[2] = 0;
  Peer().After(1, block).After(1, {EOT});  // 'C' brings the block, its answer the EOT
  // Inside the wait for the second EOT: half a second after the NAK.
  watchFromMs = 1'000'000;
  Wire(Port).OnPump = [this] {
    const auto& heard = Peer().Heard();
    if (watchFromMs == 1'000'000 && !heard.empty() && heard.back().Value == NAK) {
      watchFromMs = Clock().ElapsedMs() + 500;
    }
  };
  abortAnswer = true;
  uint8_t response = CrcRequest;
  XferResult r = Receive(response);
  if (c.LastBlockGood) {
    ASSERT_EQ(r, XferOk);
    EXPECT_FALSE(XmOneEotPending(Port));
    r = Receive(response);
  }
  EXPECT_EQ(r, c.Result);
  EXPECT_EQ(XmEndedByOneEot(Port), c.Result == XferEndOfTransmission);
  EXPECT_FALSE(XmOneEotPending(Port));
  const Bytes line = OnLine();
  if (c.Result == XferEndOfTransmission) {
    EXPECT_EQ(response, EOT);
    // 'C', the block's ACK, NAK to the EOT, and the closing ACK: no ACK
    // between them that a sender could take for the answer to an EOT.
    EXPECT_TRUE(SameBytes(line, Bytes{CrcRequest, ACK, NAK, ACK}));
  } else {
    EXPECT_TRUE(SameBytes(Bytes(line.end() - 3, line.end()), Cancel));
  }
  EXPECT_TRUE(Chan().RecvRestart);
}

INSTANTIATE_TEST_SUITE_P(Cases, XmLoneEotTest,
                         testing::Values(LoneCase{"AfterAnAcknowledgedBlock", true, XferEndOfTransmission},
                                         LoneCase{"AfterAFailedBlock", false, XferAborted}),
                         [](const auto& p) { return p.param.Name; });

TEST_F(XmAbortWatchTest, TheLoneEotIsPendingWhileTheSecondIsAwaited) {
  Peer().After(1, Frame(1, Counting128(), true)).After(1, {EOT});
  watchFromMs = 1'000'000;
  abortAnswer = false;
  uint8_t response = CrcRequest;
  ASSERT_EQ(Receive(response), XferOk);
  // The progress call after the first quiet prompt sees the state, and the
  // user then gives up.
  XferSetProgressHook(Port, [](uint16_t, uint16_t, uint16_t, uint16_t) {
    if (XmOneEotPending(Port)) {
      abortAnswer = true;
      watchFromMs = 0;
    }
  });
  EXPECT_EQ(Receive(response), XferEndOfTransmission);
  EXPECT_TRUE(XmEndedByOneEot(Port));
}

}  // namespace
