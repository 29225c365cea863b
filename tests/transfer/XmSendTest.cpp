// The Xmodem sender against a scripted receiver: the bytes on the line, the
// results, the channel's counts and flags, the progress calls, and the waits
// on the virtual clock.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "serial/Com.h"
#include "tests/transfer/XmFixture.h"
#include "tests/transfer/XmGolden.h"

namespace {

using namespace xmgolden;
using xmtest::ProgressCall;
using xmtest::ProgressCalls;
using xmtest::SameBytes;
using xmtest::Port;

using xmtest::Exchange;
using xmtest::Exchanges;
using xmtest::Join;
using xmtest::Times;

// The receiver's start comes after the sender's first purge has ended (that
// purge lasts up to one two-second step).
constexpr int64_t StartDelayMs = 2'500;

class XmSendTest : public xmtest::XmTest {
 protected:
  // Scripts the peer: the start bytes, then one answer per exchange.
  Bytes Script(const Bytes& start, const Exchanges& exchanges) {
    if (!start.empty()) Peer().Now(start, StartDelayMs);
    Bytes wire;
    for (const Exchange& e : exchanges) {
      Peer().After(e.Sent.size(), e.Answer);
      wire.insert(wire.end(), e.Sent.begin(), e.Sent.end());
    }
    return wire;
  }
};

const Piece A = Counting128();
const Piece B = Mixed1024();

struct SendCase {
  std::string Name;
  bool LongBlocks;
  bool Batch;
  Bytes Start;
  Exchanges Exchanges_;
  Bytes Tail;  // sent after the last exchange, with no answer
  XferResult Result;
  uint16_t BlockNo;
  uint16_t Retries;
  uint16_t Errors;
  bool SendRestart;
};
// Test names and failure messages show a case by its name.
void PrintTo(const SendCase& c, std::ostream* os) { *os << c.Name; }

std::vector<SendCase> SendCases() {
  const Bytes C = {CrcRequest};
  const Bytes Nak = {NAK};
  const Bytes Ack = {ACK};
  const Bytes Can = {CAN};
  Exchanges fallBack = Times(11, {Frame(1, B, true), Nak});
  Exchanges pieces;
  for (int k = 0; k < 8; ++k) pieces.push_back({Frame(static_cast<uint8_t>(1 + k), MixedPiece(k), true), Ack});
  Exchanges piecesSum;
  for (int k = 0; k < 8; ++k) piecesSum.push_back({Frame(static_cast<uint8_t>(1 + k), MixedPiece(k), false), Ack});
  return {
      {"CrcStartShortBlock", false, false, C, {{Frame(1, A, true), Ack}}, {}, XferOk, 2, 0, 0, false},
      {"NakStartChecksum", false, false, Nak, {{Frame(1, A, false), Ack}}, {}, XferOk, 2, 0, 0, false},
      {"LongBlockCrc", true, false, C, {{Frame(1, B, true), Ack}}, {}, XferOk, 2, 0, 0, false},
      {"LongBlockChecksum", true, false, Nak, {{Frame(1, B, false), Ack}}, {}, XferOk, 2, 0, 0, false},
      {"BatchNumbersFromZero", false, true, C, {{Frame(0, A, true), Ack}}, {}, XferOk, 1, 0, 0, false},
      {"StrayBytesBeforeTheStartCountAsErrors", false, false, {'x', 'y', CrcRequest},
       {{Frame(1, A, true), Ack}}, {}, XferOk, 2, 0, 2, false},
      {"NakSilenceAndStrayByteAreResent", false, false, C,
       {{Frame(1, A, true), Nak}, {Frame(1, A, true), {}}, {Frame(1, A, true), {'?'}},
        {Frame(1, A, true), Ack}},
       {}, XferOk, 2, 3, 3, false},
      {"TenFailuresThenAck", false, false, C,
       Join({Times(10, {Frame(1, A, true), Nak}), {{Frame(1, A, true), Ack}}}), {}, XferOk, 2, 10,
       10, false},
      {"ElevenFailuresCancel", false, false, C, Times(11, {Frame(1, A, true), Nak}), Cancel,
       XferTooManyErrors, 1, 11, 11, true},
      {"LongBlockElevenFailuresInChecksumAfterTheFallBack", true, false, Nak,
       Join({Times(11, {Frame(1, B, false), Nak}), Times(11, {Frame(1, MixedPiece(0), false), Nak})}),
       Cancel, XferTooManyErrors, 1, 11, 22, true},
      {"SingleCanAnswerAbortsWithNoCanBack", false, false, C, {{Frame(1, A, true), Can}}, {},
       XferAborted, 1, 0, 0, true},
      {"CanAfterANak", false, false, C, {{Frame(1, A, true), Nak}, {Frame(1, A, true), Can}}, {},
       XferAborted, 1, 1, 1, true},
      {"ReceiverRefusesTheStart", false, false, Can, {}, {}, XferStartCancelled, 1, 0, 0, true},
      {"FallBackToEightShortBlocks", true, false, C, Join({fallBack, pieces}), {}, XferOk, 9, 0, 11,
       false},
      {"FallBackInChecksumMode", true, false, Nak,
       Join({Times(11, {Frame(1, B, false), Nak}), piecesSum}), {}, XferOk, 9, 0, 11, false},
      {"ElevenFailuresSpreadOverThePieces", true, false, C,
       Join({fallBack,
             {{Frame(1, MixedPiece(0), true), Ack}},
             Times(5, {Frame(2, MixedPiece(1), true), Nak}),
             {{Frame(2, MixedPiece(1), true), Ack}},
             Times(6, {Frame(3, MixedPiece(2), true), Nak})}),
       Cancel, XferTooManyErrors, 3, 11, 22, true},
      {"CanDuringTheFallBack", true, false, C,
       Join({fallBack, {{Frame(1, MixedPiece(0), true), Ack}, {Frame(2, MixedPiece(1), true), Can}}}),
       {}, XferAborted, 2, 0, 11, true},
  };
}

template <typename T>
std::string CaseName(const testing::TestParamInfo<T>& p) {
  return p.param.Name;
}

class XmSendCaseTest : public XmSendTest, public testing::WithParamInterface<SendCase> {};

TEST_P(XmSendCaseTest, FirstBlockOfASend) {
  const SendCase& c = GetParam();
  XferSetLongBlocks(Port, c.LongBlocks);
  XferSetBatch(Port, c.Batch);
  Bytes want = Script(c.Start, c.Exchanges_);
  want.insert(want.end(), c.Tail.begin(), c.Tail.end());
  const Bytes& data = c.LongBlocks ? B.Data : A.Data;

  EXPECT_EQ(XmSendBlock(Port, data.data()), c.Result);
  EXPECT_TRUE(SameBytes(OnLine(), want));
  EXPECT_TRUE(Peer().Done()) << Peer().StepsLeft() << " steps left";
  EXPECT_EQ(Chan().BlockNo, c.BlockNo);
  EXPECT_EQ(Chan().Retries, c.Retries);
  EXPECT_EQ(Chan().Errors, c.Errors);
  EXPECT_EQ(Chan().SendRestart, c.SendRestart);
  // Every failure and every answered attempt reports, with the counts as they
  // stand; the last call shows the state the operation ends in.
  if (!c.Exchanges_.empty()) {
    ASSERT_FALSE(ProgressCalls().empty());
    EXPECT_EQ(ProgressCalls().back(), (ProgressCall{Port, c.BlockNo, c.Retries, c.Errors}));
  }
  if (c.Result == XferOk) {
    EXPECT_EQ(Chan().CrcMode, c.Start.back() == CrcRequest);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, XmSendCaseTest, testing::ValuesIn(SendCases()),
                         CaseName<SendCase>);

TEST_F(XmSendTest, PortsOutsideOneToFourAreRefused) {
  for (uint16_t port : {uint16_t{0}, uint16_t{5}}) {
    EXPECT_EQ(XmSendBlock(port, Counting128().Data.data()), XferFailed);
    EXPECT_EQ(XmSendEnd(port), XferFailed);
  }
  EXPECT_TRUE(OnLine().empty());
  EXPECT_TRUE(ProgressCalls().empty());
}

TEST_F(XmSendTest, WholeSendReportsEveryStep) {
  Script({'x', CrcRequest}, {{Frame(1, A, true), {NAK}}, {Frame(1, A, true), {ACK}}});
  ASSERT_EQ(XmSendBlock(Port, A.Data.data()), XferOk);
  Peer().After(Frame(2, A, true).size(), {ACK});
  ASSERT_EQ(XmSendBlock(Port, A.Data.data()), XferOk);
  Peer().After(1, {NAK}).After(1, {ACK});
  ASSERT_EQ(XmSendEnd(Port), XferOk);

  EXPECT_TRUE(SameBytes(OnLine(), Cat({Frame(1, A, true), Frame(1, A, true), Frame(2, A, true),
                                       {EOT, EOT}})));
  const std::vector<ProgressCall> want = {
      {Port, 1, 1, 1},  // the stray byte in the wait for the start
      {Port, 1, 1, 2},  // block 1 answered by NAK
      {Port, 2, 1, 2},  // block 1 acknowledged
      {Port, 3, 0, 2},  // block 2 acknowledged, in a new call
      {Port, 3, 1, 3},  // the first EOT answered by NAK
      {Port, 3, 1, 3},  // the second acknowledged
  };
  EXPECT_EQ(ProgressCalls(), want);
  EXPECT_TRUE(Chan().SendRestart) << "the end of a send waits for a new start";
}

TEST_F(XmSendTest, NumbersWrapFrom255ToZero) {
  // A send in progress at block 255.
  Chan().SendRestart = false;
  Chan().CrcMode = true;
  Chan().BlockNo = 255;
  Peer().After(133, {ACK}).After(133, {ACK});
  ASSERT_EQ(XmSendBlock(Port, A.Data.data()), XferOk);
  ASSERT_EQ(XmSendBlock(Port, A.Data.data()), XferOk);
  EXPECT_TRUE(SameBytes(OnLine(), Cat({Frame(255, A, true), Frame(0, A, true)})));
  EXPECT_EQ(Chan().BlockNo, 257);
}

TEST_F(XmSendTest, NextCallStartsAgainWithLongBlocksAfterAFallBack) {
  XferSetLongBlocks(Port, true);
  Exchanges ex = Times(11, {Frame(1, B, true), {NAK}});
  for (int k = 0; k < 8; ++k) ex.push_back({Frame(static_cast<uint8_t>(1 + k), MixedPiece(k), true), {ACK}});
  ex.push_back({Frame(9, B, true), {ACK}});
  const Bytes want = Script({CrcRequest}, ex);
  ASSERT_EQ(XmSendBlock(Port, B.Data.data()), XferOk);
  ASSERT_EQ(XmSendBlock(Port, B.Data.data()), XferOk);
  EXPECT_TRUE(SameBytes(OnLine(), want));
  EXPECT_EQ(Chan().BlockNo, 10);
}

TEST_F(XmSendTest, NoStartWithinSixtyUnits) {
  // 10:00:00: the purge ends at 10:00:02, the deadline names 10:01:58, and
  // the 10-unit waits end at :22, :42, 10:01:00 (second 62 never comes),
  // :20, :40 and 10:02:00, past the deadline.
  EXPECT_EQ(XmSendBlock(Port, A.Data.data()), XferStartFailed);
  EXPECT_TRUE(OnLine().empty());
  EXPECT_TRUE(Chan().SendRestart);
  const std::vector<ProgressCall> want = {{Port, 1, 1, 1}, {Port, 1, 2, 2}, {Port, 1, 3, 3},
                                          {Port, 1, 4, 4}, {Port, 1, 5, 5}, {Port, 1, 6, 6}};
  EXPECT_EQ(ProgressCalls(), want);
  EXPECT_GE(Clock().ElapsedMs(), 120'000);
  EXPECT_LE(Clock().ElapsedMs(), 120'050);
}

TEST_F(XmSendTest, StrayBytesDoNotExtendTheStartWait) {
  // A stray byte every 3 s: each costs one pass, none moves the deadline.
  int64_t next = StartDelayMs;
  Wire(Port).OnPump = [&] {
    if (Clock().ElapsedMs() >= next && Wire(Port).Unreceived() == 0) {
      Wire(Port).Send(uint8_t{'z'});
      next += 3'000;
    }
  };
  EXPECT_EQ(XmSendBlock(Port, A.Data.data()), XferStartFailed);
  EXPECT_LE(Clock().ElapsedMs(), 120'050);
  EXPECT_GE(Chan().Errors, 30);
  EXPECT_TRUE(OnLine().empty());
}

TEST_F(XmSendTest, AbortBeforeTheStartSendsACancelAndNoBlock) {
  XferForceAbort(Port);
  Peer().Now({CrcRequest}, StartDelayMs);
  EXPECT_EQ(XmSendBlock(Port, A.Data.data()), XferStartCancelled);
  EXPECT_TRUE(SameBytes(OnLine(), Cancel));
  EXPECT_TRUE(Chan().Aborted);
  EXPECT_TRUE(Chan().SendRestart);
  EXPECT_TRUE(Chan().RecvRestart);
}

TEST_F(XmSendTest, AbortDuringASendCancelsBeforeTheNextBlock) {
  Script({CrcRequest}, {{Frame(1, A, true), {ACK}}});
  ASSERT_EQ(XmSendBlock(Port, A.Data.data()), XferOk);
  XferForceAbort(Port);
  EXPECT_EQ(XmSendBlock(Port, A.Data.data()), XferAborted);
  EXPECT_TRUE(SameBytes(OnLine(), Cat({Frame(1, A, true), Cancel})));
  EXPECT_TRUE(Chan().SendRestart);
  EXPECT_EQ(Chan().BlockNo, 2);
}

TEST_F(XmSendTest, AbortBetweenAttemptsOfOneBlock) {
  // Polls: in the wait for the start, before attempt 1, before attempt 2.
  xmtest::AbortCountdown() = 3;
  XferSetAbortHook(Port, xmtest::AbortAtPoll);
  Script({CrcRequest}, {{Frame(1, A, true), {NAK}}});
  EXPECT_EQ(XmSendBlock(Port, A.Data.data()), XferAborted);
  EXPECT_TRUE(SameBytes(OnLine(), Cat({Frame(1, A, true), Cancel})));
}

TEST_F(XmSendTest, ANewSendAfterACancelWaitsForAStartAndNumbersAfresh) {
  Script({CrcRequest}, {{Frame(1, A, true), {ACK}}, {Frame(2, A, true), {CAN}}});
  ASSERT_EQ(XmSendBlock(Port, A.Data.data()), XferOk);
  ASSERT_EQ(XmSendBlock(Port, A.Data.data()), XferAborted);
  Peer().Now({NAK}, StartDelayMs).After(132, {ACK});
  EXPECT_EQ(XmSendBlock(Port, A.Data.data()), XferOk);
  EXPECT_TRUE(SameBytes(OnLine(), Cat({Frame(1, A, true), Frame(2, A, true), Frame(1, A, false)})));
}

// Bytes that come after the 2-unit wait, while the purge before the next
// attempt runs. An ACK that comes alone there is the late answer to the
// attempt; anything else is thrown away and the block goes again.
struct LateCase {
  std::string Name;
  Bytes Late;
  int Frames;  // attempts on the line
  uint16_t Errors;
};
void PrintTo(const LateCase& c, std::ostream* os) { *os << c.Name; }

class XmSendLateTest : public XmSendTest, public testing::WithParamInterface<LateCase> {};

TEST_P(XmSendLateTest, LateAnswer) {
  const LateCase& c = GetParam();
  Script({CrcRequest}, {{Frame(1, A, true), {}}});
  Peer().After(0, c.Late, 4'500);  // after the 2-unit wait, before the purge ends
  if (c.Frames > 1) Peer().After(133, {ACK});
  EXPECT_EQ(XmSendBlock(Port, A.Data.data()), XferOk);
  Bytes expected;
  for (int i = 0; i < c.Frames; ++i) expected = Cat({expected, Frame(1, A, true)});
  EXPECT_TRUE(SameBytes(OnLine(), expected));
  EXPECT_EQ(Chan().Errors, c.Errors);
  EXPECT_EQ(Chan().BlockNo, 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, XmSendLateTest,
                         testing::Values(LateCase{"LoneAck", {ACK}, 1, 0},
                                         LateCase{"AckAndNoise", {ACK, 0x55}, 2, 1},
                                         LateCase{"NoiseAndAck", {0x55, ACK}, 2, 1},
                                         LateCase{"TwoAcks", {ACK, ACK}, 2, 1},
                                         LateCase{"Nak", {NAK}, 2, 1}),
                         [](const testing::TestParamInfo<LateCase>& p) { return p.param.Name; });

// XmSendEnd on a send in progress.
struct EndCase {
  std::string Name;
  std::vector<Bytes> Answers;  // one per EOT
  XferResult Result;
  uint16_t Errors;
};
// Test names and failure messages show a case by its name.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.Name; }

class XmSendEndTest : public XmSendTest, public testing::WithParamInterface<EndCase> {};

TEST_P(XmSendEndTest, EndOfTransmission) {
  const EndCase& c = GetParam();
  Chan().SendRestart = false;
  Chan().BlockNo = 7;
  Chan().Errors = 0;
  XferForceAbort(Port);  // not polled by the end
  for (const Bytes& a : c.Answers) Peer().After(1, a);
  EXPECT_EQ(XmSendEnd(Port), c.Result);
  EXPECT_EQ(OnLine(), Bytes(c.Answers.size(), EOT));
  EXPECT_EQ(Chan().Errors, c.Errors);
  EXPECT_TRUE(Chan().SendRestart);
  EXPECT_EQ(ProgressCalls().size(), c.Result == XferFailed ? c.Errors : c.Errors + 1);
  EXPECT_EQ(ProgressCalls().back(), (ProgressCall{Port, 7, Chan().Retries, c.Errors}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmSendEndTest,
    testing::Values(EndCase{"Ack", {{ACK}}, XferOk, 0},
                    EndCase{"NakThenAck", {{NAK}, {ACK}}, XferOk, 1},
                    EndCase{"Can", {{CAN}}, XferAborted, 0},
                    EndCase{"StrayBytesAndNakThenCan", {{'x'}, {NAK}, {CAN}}, XferAborted, 2},
                    // A receiver that answered the send and then says nothing
                    // to its end has ended; its last ACK was lost.
                    EndCase{"SilenceEndsIt", {{}}, XferOk, 0},
                    EndCase{"StrayByteThenSilence", {{'x'}, {}}, XferOk, 1},
                    EndCase{"TenFailuresThenAck", [] {
                              std::vector<Bytes> a(10, Bytes{NAK});
                              a.push_back({ACK});
                              return a;
                            }(), XferOk, 10},
                    EndCase{"ElevenAnsweredWithNoise", std::vector<Bytes>(11, Bytes{'x'}), XferFailed, 11}),
    CaseName<EndCase>);

// A send with no block (an empty file): the EOT waits for the receiver's
// start like a first block, and its end is then judged as any other's.
TEST_F(XmSendTest, AnEmptySendsEotWaitsForTheStart) {
  EXPECT_EQ(XmSendEnd(Port), XferStartFailed);
  EXPECT_TRUE(OnLine().empty()) << "no EOT before the receiver asked";
  EXPECT_TRUE(Chan().SendRestart);

  Peer().Now({CrcRequest}, 4'000).After(1, {ACK});
  EXPECT_EQ(XmSendEnd(Port), XferOk);
  EXPECT_FALSE(XmEndUnconfirmed(Port));
  ASSERT_EQ(Peer().Heard().size(), 1u);
  EXPECT_GE(Peer().Heard()[0].AtMs, 4'000);
  EXPECT_TRUE(Chan().SendRestart);
}

TEST_F(XmSendTest, AnEmptySendToAReceiverThatThenFallsSilentEndsUnconfirmed) {
  Peer().Now({CrcRequest}, StartDelayMs);
  EXPECT_EQ(XmSendEnd(Port), XferOk);
  EXPECT_EQ(OnLine(), Bytes{EOT});
  EXPECT_TRUE(XmEndUnconfirmed(Port));
  EXPECT_LE(Clock().ElapsedMs(), StartDelayMs + 20'100) << "one EOT wait, not eleven";
}

// The receiver's first start character can come before the sender looks
// (rx started just after the send), during the purge that begins the wait:
// it is the start. A later one wins (a change from 'C' to NAK); two CANs
// in a row are a refusal.
struct EarlyStartCase {
  std::string Name;
  Bytes Early;  // comes 100 ms into the send, inside its first purge
  XferResult Result;
  bool CrcMode;
};
void PrintTo(const EarlyStartCase& c, std::ostream* os) { *os << c.Name; }

class XmEarlyStartTest : public XmSendTest,
                         public testing::WithParamInterface<std::tuple<EarlyStartCase, int>> {};

TEST_P(XmEarlyStartTest, AStartInThePurgeIsTaken) {
  const auto& [c, startHundredths] = GetParam();
  Clock().Set(testsupport::At(2026, 3, 9, 10, 0, startHundredths / 100, startHundredths % 100));
  Peer().Now(c.Early, 100);
  const bool started = c.Result == XferOk;
  if (started) Peer().After(Frame(1, A, c.CrcMode).size(), {ACK});
  EXPECT_EQ(XmSendBlock(Port, A.Data.data()), c.Result);
  if (started) {
    EXPECT_EQ(Chan().CrcMode, c.CrcMode);
    EXPECT_TRUE(SameBytes(OnLine(), Frame(1, A, c.CrcMode)));
    // The block follows the purge, within its one unit, not a second prompt.
    EXPECT_LE(Peer().Heard()[0].AtMs, 4'100);
    EXPECT_EQ(Chan().Errors, 0);
  } else {
    EXPECT_TRUE(OnLine().empty());
    EXPECT_LE(Clock().ElapsedMs(), 4'100);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmEarlyStartTest,
    testing::Combine(testing::Values(EarlyStartCase{"C", {CrcRequest}, XferOk, true},
                                     EarlyStartCase{"Nak", {NAK}, XferOk, false},
                                     EarlyStartCase{"NoiseThenC", {'x', CrcRequest}, XferOk, true},
                                     EarlyStartCase{"CThenNak", {CrcRequest, NAK}, XferOk, false},
                                     EarlyStartCase{"CanCan", {CAN, CAN}, XferStartCancelled, true}),
                     testing::Values(0, 100, 170)),
    [](const auto& p) {
      return std::get<0>(p.param).Name + "_At" + std::to_string(std::get<1>(p.param));
    });

// A start character followed by other bytes is not taken from the purge: the
// wait goes on for a start.
TEST_F(XmSendTest, AStartCharacterFollowedByNoiseIsNotTakenFromThePurge) {
  Peer().Now({CrcRequest, 'x'}, 300).Now({NAK}, 6'000).After(132, {ACK});
  EXPECT_EQ(XmSendBlock(Port, A.Data.data()), XferOk);
  EXPECT_FALSE(Chan().CrcMode);
}

// CANs that come between blocks, where no answer is awaited (a bootloader
// that gives up after an ACK): two in a row cancel the send at once, in the
// purge before the next block, in the one after a silent answer wait, or as
// the answer itself; a lone CAN late after the answer wait is the answer.
// Wherever in the clock's step they come, no block starts after them.
struct CanBetweenCase {
  std::string Name;
  int64_t AfterAckMs;  // when the CANs come after block 1's ACK
  Bytes Cans;
};
void PrintTo(const CanBetweenCase& c, std::ostream* os) { *os << c.Name; }

class XmCanBetweenTest : public XmSendTest,
                         public testing::WithParamInterface<std::tuple<CanBetweenCase, int>> {};

TEST_P(XmCanBetweenTest, CansBetweenBlocksCancel) {
  const auto& [c, startHundredths] = GetParam();
  Clock().Set(testsupport::At(2026, 3, 9, 10, 0, startHundredths / 100, startHundredths % 100));
  Script({CrcRequest}, {{Frame(1, A, true), {ACK}}});
  ASSERT_EQ(XmSendBlock(Port, A.Data.data()), XferOk);
  const int64_t ackMs = Clock().ElapsedMs();
  Peer().Now(c.Cans, c.AfterAckMs);
  EXPECT_EQ(XmSendBlock(Port, A.Data.data()), XferAborted);
  const int64_t cansMs = ackMs + c.AfterAckMs;
  // At most one copy of block 2, and none begun after the CANs came.
  const Bytes& line = OnLine();
  const Bytes one = Frame(1, A, true);
  const Bytes two = Cat({one, Frame(2, A, true)});
  EXPECT_TRUE(SameBytes(line, one) || SameBytes(line, two)) << "no CAN is sent back";
  if (line.size() > one.size()) {
    EXPECT_LT(Peer().Heard()[one.size()].AtMs, cansMs);
  }
  EXPECT_TRUE(Chan().SendRestart);
  EXPECT_LE(Clock().ElapsedMs(), cansMs + 2'100) << "the cancel is obeyed within the purge it comes in";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmCanBetweenTest,
    testing::Combine(testing::Values(CanBetweenCase{"EightCans", 200, Bytes(8, CAN)},
                                     CanBetweenCase{"TwoCans", 200, {CAN, CAN}},
                                     CanBetweenCase{"EightCansASecondLater", 1'000, Bytes(8, CAN)},
                                     CanBetweenCase{"EightCansAfterTheAnswerWait", 6'500, Bytes(8, CAN)},
                                     CanBetweenCase{"OneLateCanIsTheAnswer", 6'500, {CAN}}),
                     testing::Values(0, 100, 190)),
    [](const auto& p) {
      return std::get<0>(p.param).Name + "_At" + std::to_string(std::get<1>(p.param));
    });

// A single CAN in the purge before a block is no cancel: the block goes.
TEST_F(XmSendTest, ALoneCanBeforeABlockIsThrownAway) {
  Script({CrcRequest}, {{Frame(1, A, true), {ACK}}});
  ASSERT_EQ(XmSendBlock(Port, A.Data.data()), XferOk);
  Peer().Now({CAN}, 200).After(133, {ACK});
  EXPECT_EQ(XmSendBlock(Port, A.Data.data()), XferOk);
}

}  // namespace
