// The Xmodem receiver against a scripted sender: the prompts and answers on
// the line, the results of successive calls, the Response carried between
// them, the channel's counts and flags, the progress calls, and the waits.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/transfer/XmFixture.h"
#include "tests/transfer/XmGolden.h"

namespace {

using namespace xmgolden;
using xmtest::Port;
using xmtest::ProgressCall;
using xmtest::ProgressCalls;
using xmtest::SameBytes;

using xmtest::Exchange;
using xmtest::Exchanges;
using xmtest::Join;
using xmtest::Times;

// Each test scripts both ends of the line as exchanges: bytes the receiver must send, then the
// peer's reply to them. Script queues the replies and returns the expected receiver bytes, and
// Receive is called once per result expected. The response variable goes back into the next call
// unchanged, because the ACK for an accepted block is not sent by the call that took it but opens
// the following one. Count, buffer and channel state also live across the calls of a test, so
// their order matters. The line, the channel and the virtual clock's times are then compared with
// what the script implies.
const Piece A = Counting128();
const Piece B = Mixed1024();
const Bytes C = {CrcRequest};
const Bytes Nak = {NAK};
const Bytes Ack = {ACK};
// Three CANs in a row abort the reception, and so do two with a silent prompt between them, while
// an EOT in between starts the count again. In batch mode a single CAN is enough as long as block
// zero is awaited. No cancel is sent back for an abort that the sender asked for.
const Bytes Can = {CAN};
// A first EOT is answered by NAK, and a second one by the final ACK. Once a block has been
// accepted, silence after that NAK ends the reception too; before any block it merely leads to
// more prompts.
const Bytes Eot = {EOT};

// A call's expected outcome: the result and, with XferOk, the count.
struct Call {
  XferResult Result;
  // Stays 0 for results other than XferOk, where the test expects the caller's count to be left
  // alone instead of reading this field.
  uint16_t Count = 0;
};

class XmReceiveTest : public xmtest::XmTest {
 protected:
  // The peer learns just the length of each Sent, so a wrong byte of the right length is noticed
  // only when the returned bytes are compared with the line. For {{C, good1}, {Ack, Eot}} the peer
  // waits for one byte and sends the 133-byte frame, waits for one more and sends EOT, and the
  // result is C, ACK. An empty Answer is a silent step that must still be reached.
  Bytes Script(const Exchanges& exchanges) {
    Bytes wire;
    for (const Exchange& e : exchanges) {
      Peer().After(e.Sent.size(), e.Answer);
      wire.insert(wire.end(), e.Sent.begin(), e.Sent.end());
    }
    return wire;
  }
  // The response goes in and out: the first call needs the start character, CrcRequest or NAK, and
  // later calls need the value the previous one left there. A fresh variable between calls would
  // lose the owed ACK.
  XferResult Receive(uint8_t& response, int16_t timeout = 2) {
    return XmReceiveBlock(Port, buffer_.data(), count_, timeout, response);
  }
  // Copies the first n bytes; n must not exceed the 1024 the buffer holds.
  Bytes Buffer(size_t n) const { return Bytes(buffer_.begin(), buffer_.begin() + n); }
  // A value that no block length can equal, so a call that leaves the count alone can be told from
  // one that writes 128 or 1024.
  uint16_t count_ = 0xBEEF;

 private:
  // The receive call is given no buffer size, so this must have room for the longest block, 1024
  // bytes, even in tests that expect short ones.
  Bytes buffer_ = Bytes(1024);
};

struct ReceiveCase {
  std::string Name;
  // Also fixes the expected check mode: CrcRequest must leave CrcMode set on return, NAK must
  // leave it clear.
  uint8_t Start;
  // Numbering begins at 0 instead of 1. The number before 0 wraps to 255 in a byte, so a frame
  // numbered 255 at the start is a duplicate and not a sequence error, and BlockNo stays 0.
  bool Batch;
  Exchanges Exchanges_;
  Bytes Tail;  // sent after the last exchange, with no answer
  // One entry per call, not per exchange: a call that sees a bad frame, sends NAK and then gets a
  // good one uses two exchanges but returns once.
  std::vector<Call> Calls;
  uint8_t Response;  // on return from the last call
  // The number awaited next, so one accepted block leaves 2, or 1 in batch mode. An ordinary
  // repeat does not move it.
  uint16_t BlockNo;
  // Counts frames that failed, not silent prompts or repeats. Ten failures followed by a good
  // frame still give XferOk with 10 here; the eleventh cancels the reception with
  // XferTooManyErrors.
  uint16_t Errors;
  // False after an accepted or repeated block, when the next call carries on with the same
  // numbering; true once the reception has ended for whatever reason, so that the next call begins
  // a new one.
  bool RecvRestart;
};
// Test names and failure messages show a case by its name.
void PrintTo(const ReceiveCase& c, std::ostream* os) { *os << c.Name; }

std::vector<ReceiveCase> ReceiveCases() {
  const Bytes good1 = Frame(1, A, true);
  const Bytes bad1 = Frame(1, A, true, 0x01);
  Bytes badComplement = good1;
  // Byte 2 is the complement of the block number in byte 1. For block 1 it has to be 0xFE, so 0xFF
  // breaks the header while the data and its CRC stay right, and nothing but the complement check
  // can reject the frame.
  badComplement[2] = 0xFF;
  // 60 of the frame's 133 bytes: the three header bytes and 57 of data. The receiver has to run
  // into its byte timeout before it can answer with NAK.
  Bytes cutShort(good1.begin(), good1.begin() + 60);
  // The sender's fall-back for long block 1, which the receiver already
  // holds: its eight pieces numbered 1 to 8, then block 9.
  Exchanges fallBack = {{C, Frame(1, B, true)}};
  // The ACK in each entry answers the frame before it, so the first one belongs to the long block.
  // That block leaves BlockNo at 2. Piece 1 is a plain repeat; piece 2 bears the awaited number
  // but matches data already held, so it is reported as a duplicate and still moves BlockNo to 3.
  // Piece 8 leaves it at 9, which is why block 9 is then new data and the case ends at 10.
  for (int k = 0; k < 8; ++k) fallBack.push_back({Ack, Frame(static_cast<uint8_t>(1 + k), MixedPiece(k), true)});
  fallBack.push_back({Ack, Frame(9, A, true)});
  // Prompts that bring silence or a stray byte have their own limit: the tenth within one call
  // ends it. Failed blocks in between do not reset that count, so five before and five after a bad
  // frame reach it, but a new call does, so nine in each of two calls pass. The result is
  // XferNoResponse if no frame failed, otherwise XferTooManyErrors.
  return {
      {"FallBackOfALongBlockHeldIsTakenAsRepeats", CrcRequest, false, fallBack, {},
       {{XferOk, 1024}, {XferDuplicate}, {XferDuplicate}, {XferDuplicate}, {XferDuplicate},
        {XferDuplicate}, {XferDuplicate}, {XferDuplicate}, {XferDuplicate}, {XferOk, 128}},
       ACK, 10, 0, false},
      {"AShortRepeatWithOtherDataBeginsNoFallBack", CrcRequest, false,
       {{C, Frame(1, B, true)}, {Ack, Frame(1, A, true)}, {Ack, Frame(2, MixedPiece(1), true)}}, {},
       {{XferOk, 1024}, {XferDuplicate}, {XferOk, 128}}, ACK, 3, 0, false},
      {"APieceWithOtherDataIsNewData", CrcRequest, false,
       {{C, Frame(1, B, true)}, {Ack, Frame(1, MixedPiece(0), true)}, {Ack, Frame(2, A, true)}}, {},
       {{XferOk, 1024}, {XferDuplicate}, {XferOk, 128}}, ACK, 3, 0, false},
      {"ARepeatedPieceDoesNotLoseTheFallBack", CrcRequest, false,
       {{C, Frame(1, B, true)}, {Ack, Frame(1, MixedPiece(0), true)}, {Ack, Frame(2, MixedPiece(1), true)},
        {Ack, Frame(2, MixedPiece(1), true)}, {Ack, Frame(3, MixedPiece(2), true)}}, {},
       {{XferOk, 1024}, {XferDuplicate}, {XferDuplicate}, {XferDuplicate}, {XferDuplicate}}, ACK, 4, 0,
       false},
      {"EotAfterTheNextBlockFailedItsCheckCancels", CrcRequest, false,
       {{C, good1}, {Ack, Frame(2, A, true, 0x01)}, {Nak, Eot}}, Cancel,
       {{XferOk, 128}, {XferSequenceError}}, CAN, 2, 1, true},
      {"EotAfterABlockWithABadNumberEnds", CrcRequest, false,
       {{C, good1}, {Ack, Cat({{SOH, 2, 0x00}, A.Data})}, {Nak, Eot}, {Cat({Nak, Nak}), Eot}}, Ack,
       {{XferOk, 128}, {XferEndOfTransmission}}, EOT, 2, 1, true},
      {"EotAfterARepeatFailedItsCheckEnds", CrcRequest, false,
       {{C, good1}, {Ack, bad1}, {Nak, Eot}, {Cat({Nak, Nak}), Eot}}, Ack,
       {{XferOk, 128}, {XferEndOfTransmission}}, EOT, 2, 1, true},
      {"BytesBeforeTheOwedAckTurnItIntoANak", CrcRequest, false,
       {{C, Cat({good1, Frame(2, A, true)})}, {Nak, Frame(2, A, true)}}, {},
       {{XferOk, 128}, {XferOk, 128}}, ACK, 3, 0, false},
      // The NAK to the first EOT is not followed by the block's ACK again:
      // a sender takes that for the answer to its second EOT.
      {"CrcStartBlockThenEotEot", CrcRequest, false,
       {{C, good1}, {Ack, Eot}, {Nak, Eot}}, Ack,
       {{XferOk, 128}, {XferEndOfTransmission}}, EOT, 2, 0, true},
      {"NakStartChecksum", NAK, false, {{Nak, Frame(1, A, false)}}, {}, {{XferOk, 128}}, ACK, 2, 0,
       false},
      {"LongBlockInChecksumMode", NAK, false, {{Nak, Frame(1, B, false)}}, {}, {{XferOk, 1024}},
       ACK, 2, 0, false},
      {"LongBlockInCrcMode", CrcRequest, false, {{C, Frame(1, B, true)}}, {}, {{XferOk, 1024}}, ACK,
       2, 0, false},
      {"ShortAndLongBlocksMixed", CrcRequest, false,
       {{C, Frame(1, B, true)}, {Ack, Frame(2, A, true)}}, {}, {{XferOk, 1024}, {XferOk, 128}}, ACK,
       3, 0, false},
      {"BatchNumbersFromZero", CrcRequest, true, {{C, Frame(0, A, true)}}, {}, {{XferOk, 128}}, ACK,
       1, 0, false},
      {"Duplicate", CrcRequest, false,
       {{C, good1}, {Ack, good1}, {Ack, Frame(2, A, true)}}, {},
       {{XferOk, 128}, {XferDuplicate}, {XferOk, 128}}, ACK, 3, 0, false},
      {"BatchTakes255AsTheRepeatOfBlockZero", CrcRequest, true, {{C, Frame(255, A, true)}}, {},
       {{XferDuplicate}}, ACK, 0, 0, false},
      {"SequenceError", CrcRequest, false, {{C, Frame(2, A, true)}}, Cancel, {{XferSequenceError}},
       CAN, 1, 0, true},
      {"SequenceErrorAfterABlock", CrcRequest, false, {{C, good1}, {Ack, Frame(3, A, true)}}, Cancel,
       {{XferOk, 128}, {XferSequenceError}}, CAN, 2, 0, true},
      {"BadCrcAnsweredByNakAtTheNextPrompt", CrcRequest, false, {{C, bad1}, {Nak, good1}}, {},
       {{XferOk, 128}}, ACK, 2, 1, false},
      {"BadChecksum", NAK, false, {{Nak, Frame(1, A, false, 0x80)}, {Nak, Frame(1, A, false)}}, {},
       {{XferOk, 128}}, ACK, 2, 1, false},
      {"WrongComplement", CrcRequest, false, {{C, badComplement}, {Nak, good1}}, {},
       {{XferOk, 128}}, ACK, 2, 1, false},
      {"BlockCutShort", CrcRequest, false, {{C, cutShort}, {Nak, good1}}, {}, {{XferOk, 128}}, ACK,
       2, 1, false},
      {"ElevenFailedBlocks", CrcRequest, false, Join({{{C, bad1}}, Times(10, {Nak, bad1})}), Cancel,
       {{XferTooManyErrors}}, CAN, 1, 11, true},
      {"TenFailedBlocksThenAGoodOne", CrcRequest, false,
       Join({{{C, bad1}}, Times(9, {Nak, bad1}), {{Nak, good1}}}), {}, {{XferOk, 128}}, ACK, 2, 10,
       false},
      {"TenFruitlessPrompts", CrcRequest, false,
       Join({Times(4, {C, {}}), {{C, {'x'}}}, Times(5, {C, {}})}), Cancel, {{XferNoResponse}}, CAN,
       1, 0, true},
      {"TenFruitlessPromptsAfterAFailedBlock", CrcRequest, false,
       Join({{{C, bad1}}, Times(10, {Nak, {}})}), Cancel, {{XferTooManyErrors}}, CAN, 1, 1, true},
      {"FruitlessPromptsAddUpAcrossFailedBlocksOfOneCall", CrcRequest, false,
       Join({Times(5, {C, {}}), {{C, bad1}}, Times(5, {Nak, {}})}), Cancel, {{XferTooManyErrors}},
       CAN, 1, 1, true},
      {"FruitlessPromptsCountAfreshInEachCall", CrcRequest, false,
       Join({Times(9, {C, {}}), {{C, good1}}, Times(9, {Ack, {}}), {{Ack, Frame(2, A, true)}}}), {},
       {{XferOk, 128}, {XferOk, 128}}, ACK, 3, 0, false},
      {"EotEotAtTheStart", CrcRequest, false, {{C, Eot}, {Cat({Nak, C}), Eot}}, Ack,
       {{XferEndOfTransmission}}, EOT, 1, 0, true},
      // A sender that sends one EOT after its last acknowledged block and
      // then nothing has sent all: the reception ends with an ACK.
      {"EotThenSilenceEndsIt", CrcRequest, false, {{C, good1}, {Ack, Eot}, {Nak, {}}}, Ack,
       {{XferOk, 128}, {XferEndOfTransmission}}, EOT, 2, 0, true},
      {"EotThenABlockGoesOn", CrcRequest, false,
       {{C, good1}, {Ack, Eot}, {Nak, Frame(2, A, true)}}, {}, {{XferOk, 128}, {XferOk, 128}}, ACK,
       3, 0, false},
      // Before any block the start character is no false ACK: it is prompted
      // on as before.
      {"EotAtTheStartThenSilenceIsPromptedOn", CrcRequest, false,
       Join({{{C, Eot}, {Cat({Nak, C}), {}}}, Times(3, {C, {}}), {{C, Eot}}}), Ack,
       {{XferEndOfTransmission}}, EOT, 1, 0, true},
      {"CanCanCan", CrcRequest, false, {{C, Can}, {Cat({Nak, C}), Can}, {Cat({Nak, C}), Can}}, {},
       {{XferAborted}}, CAN, 1, 0, true},
      {"CanSilenceCan", CrcRequest, false, {{C, Can}, {Cat({Nak, C}), {}}, {C, Can}}, {},
       {{XferAborted}}, CAN, 1, 0, true},
      {"AnEotBetweenCansStartsTheCountAgain", CrcRequest, false,
       {{C, Can}, {Cat({Nak, C}), Can}, {Cat({Nak, C}), Eot}, {Cat({Nak, C}), Can},
        {Cat({Nak, C}), Can}, {Cat({Nak, C}), Can}},
       {}, {{XferAborted}}, CAN, 1, 0, true},
      {"OneCanInBatchWhileBlockZeroIsAwaited", CrcRequest, true, {{C, Can}}, {}, {{XferAborted}},
       CAN, 0, 0, true},
      {"BatchNeedsThreeCansAfterBlockZero", CrcRequest, true,
       {{C, Frame(0, A, true)}, {Ack, Can}, {Cat({Nak, Ack}), Can}, {Cat({Nak, Ack}), Can}}, {},
       {{XferOk, 128}, {XferAborted}}, CAN, 1, 0, true},
  };
}

// Works for any parameter type with a Name field. googletest needs these names to be unique within
// a suite and made of letters, digits and underscores, so case names cannot contain spaces or
// dashes.
template <typename T>
std::string CaseName(const testing::TestParamInfo<T>& p) {
  return p.param.Name;
}

class XmReceiveCaseTest : public XmReceiveTest,
                          public testing::WithParamInterface<ReceiveCase> {};

TEST_P(XmReceiveCaseTest, Reception) {
  const ReceiveCase& c = GetParam();
  // Must come before the first call, since it decides whether block 0 or block 1 is awaited.
  XferSetBatch(Port, c.Batch);
  Bytes want = Script(c.Exchanges_);
  want.insert(want.end(), c.Tail.begin(), c.Tail.end());

  // Declared outside the loop on purpose: each call has to receive what the one before it
  // returned.
  uint8_t response = c.Start;
  for (size_t i = 0; i < c.Calls.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "call " << i + 1);
    count_ = 0xBEEF;
    // An assertion that stops the test, because after an unexpected result the later calls would
    // run against a script that is out of step.
    ASSERT_EQ(Receive(response), c.Calls[i].Result);
    EXPECT_EQ(count_, c.Calls[i].Result == XferOk ? c.Calls[i].Count : 0xBEEF);
  }
  EXPECT_TRUE(SameBytes(OnLine(), want));
  // Complements the comparison of the line: it shows that the peer got through all its steps,
  // including silent ones that leave no trace in the bytes.
  EXPECT_TRUE(Peer().Done()) << Peer().StepsLeft() << " steps left";
  EXPECT_EQ(response, c.Response);
  EXPECT_EQ(Chan().BlockNo, c.BlockNo);
  EXPECT_EQ(Chan().Errors, c.Errors);
  EXPECT_EQ(Chan().RecvRestart, c.RecvRestart);
  EXPECT_EQ(Chan().CrcMode, c.Start == CrcRequest);
}

INSTANTIATE_TEST_SUITE_P(Cases, XmReceiveCaseTest, testing::ValuesIn(ReceiveCases()),
                         CaseName<ReceiveCase>);

TEST_F(XmReceiveTest, PortsOutsideOneToFourAreRefused) {
  uint8_t response = CrcRequest;
  // The nearest values on either side of the valid range.
  for (uint16_t port : {uint16_t{0}, uint16_t{5}}) {
    Bytes buffer(1024);
    EXPECT_EQ(XmReceiveBlock(port, buffer.data(), count_, 2, response), XferFailed);
  }
  EXPECT_EQ(response, CrcRequest);
  EXPECT_TRUE(OnLine().empty());
}

// Arguments that cannot begin a reception: a response other than CrcRequest or NAK, even an ACK
// that would be right in mid-reception, or a timeout that is not positive.
struct RefusedStart {
  std::string Name;
  uint8_t Response;
  int16_t Timeout;
};
// Test names and failure messages show a case by its name.
void PrintTo(const RefusedStart& c, std::ostream* os) { *os << c.Name; }

class XmRefusedStartTest : public XmReceiveTest,
                           public testing::WithParamInterface<RefusedStart> {};

TEST_P(XmRefusedStartTest, NothingIsSentAndTheNextCallRestartsAgain) {
  const RefusedStart& c = GetParam();
  // Set to a nonzero value so that the zero expected below proves that even a refused call resets
  // the count.
  Chan().Errors = 5;
  uint8_t response = c.Response;
  EXPECT_EQ(Receive(response, c.Timeout), XferStartFailed);
  EXPECT_EQ(response, c.Response);
  EXPECT_TRUE(OnLine().empty());
  EXPECT_TRUE(Chan().RecvRestart);
  EXPECT_EQ(Chan().Errors, 0);
  EXPECT_LT(Clock().ElapsedMs(), 100) << "refused before any wait";
  // With valid arguments the reception starts.
  response = NAK;
  // The same channel is used without a restart by the test, so success here shows that the refusal
  // left it ready for a new start, now in checksum mode.
  Script({{Nak, Frame(1, A, false)}});
  EXPECT_EQ(Receive(response), XferOk);
  EXPECT_FALSE(Chan().CrcMode);
}

INSTANTIATE_TEST_SUITE_P(Cases, XmRefusedStartTest,
                         testing::Values(RefusedStart{"ResponseX", 'X', 2},
                                         RefusedStart{"ResponseAck", ACK, 2},
                                         RefusedStart{"TimeoutZero", CrcRequest, 0},
                                         RefusedStart{"TimeoutNegative", NAK, -1}),
                         CaseName<RefusedStart>);

TEST_F(XmReceiveTest, ADuplicateLeavesCountAndShowsTheRepeatedData) {
  // Differs from A, so the buffer shows which of the two frames numbered 1 was written last.
  const Piece second = MixedPiece(3);
  Script({{C, Frame(1, A, true)}, {Ack, Frame(1, second, true)}});
  uint8_t response = CrcRequest;
  ASSERT_EQ(Receive(response), XferOk);
  count_ = 77;
  EXPECT_EQ(Receive(response), XferDuplicate);
  EXPECT_EQ(count_, 77);
  // A duplicate overwrites the buffer although it brings nothing new. A caller must therefore use
  // the data of an accepted block before it calls again, and must not store the buffer after
  // XferDuplicate.
  EXPECT_EQ(Buffer(128), second.Data) << "the buffer holds every block read";
  EXPECT_EQ(response, ACK);
}

TEST_F(XmReceiveTest, AcceptedDataLandsAtTheStartOfTheBuffer) {
  Script({{C, Frame(1, B, true)}});
  uint8_t response = CrcRequest;
  ASSERT_EQ(Receive(response), XferOk);
  EXPECT_EQ(Buffer(1024), B.Data);
}

TEST_F(XmReceiveTest, AbortAtTheFirstPrompt) {
  XferForceAbort(Port);
  uint8_t response = CrcRequest;
  EXPECT_EQ(Receive(response), XferAborted);
  // The abort is seen before the first prompt goes out, so the line holds the cancel and no start
  // character.
  EXPECT_TRUE(SameBytes(OnLine(), Cancel));
  EXPECT_EQ(response, CAN);
  EXPECT_TRUE(Chan().RecvRestart);
  // A forced abort marks both directions for a restart, not just the one that was running.
  EXPECT_TRUE(Chan().SendRestart);
  EXPECT_TRUE(Chan().Aborted);
}

TEST_F(XmReceiveTest, AbortAfterABlockSendsTheCancelInsteadOfTheOwedAck) {
  Script({{C, Frame(1, A, true)}});
  uint8_t response = CrcRequest;
  ASSERT_EQ(Receive(response), XferOk);
  XferForceAbort(Port);
  EXPECT_EQ(Receive(response), XferAborted);
  EXPECT_TRUE(SameBytes(OnLine(), Cat({C, Cancel})));
}

TEST_F(XmReceiveTest, AbortBetweenPrompts) {
  // Polls: the first prompt (fruitless), then the second.
  xmtest::AbortCountdown() = 2;
  XferSetAbortHook(Port, xmtest::AbortAtPoll);
  // The silent answer brings the receiver round to its second poll, where the countdown of 2 runs
  // out. That is why exactly one C precedes the cancel.
  Script({{C, {}}});
  uint8_t response = CrcRequest;
  EXPECT_EQ(Receive(response), XferAborted);
  EXPECT_TRUE(SameBytes(OnLine(), Cat({C, Cancel})));
}

TEST_F(XmReceiveTest, ANewReceptionAfterAnEndStartsAfresh) {
  Script({{C, Frame(1, A, true)}, {Ack, Eot}, {Cat({Nak, Ack}), Eot}});
  uint8_t response = CrcRequest;
  ASSERT_EQ(Receive(response), XferOk);
  ASSERT_EQ(Receive(response), XferEndOfTransmission);
  // The caller restarts with NAK: checksum mode, numbering from 1 again.
  response = NAK;
  Script({{Cat({Ack, Nak}), Frame(1, A, false)}});
  // If the old numbering had carried on, this frame numbered 1 would be reported as XferDuplicate.
  EXPECT_EQ(Receive(response), XferOk);
  EXPECT_FALSE(Chan().CrcMode);
  EXPECT_EQ(Chan().BlockNo, 2);
}

TEST_F(XmReceiveTest, ProgressCalls) {
  const Bytes bad = Frame(1, A, true, 0x10);
  // The CAN between the EOTs starts their count again: three EOTs end it.
  Script({{C, {'?'}}, {C, bad}, {Nak, Frame(1, A, true)}, {Ack, Eot}, {Cat({Nak, Ack}), Can},
          {Cat({Nak, Ack}), Eot}, {Cat({Nak, Ack}), Eot}});
  uint8_t response = CrcRequest;
  ASSERT_EQ(Receive(response), XferOk);
  ASSERT_EQ(Receive(response), XferEndOfTransmission);
  // The fields after the port are the block number, the retries and the errors. The good block
  // still shows 1 because its report comes before BlockNo moves on.
  const std::vector<ProgressCall> want = {
      {Port, 1, 0, 0},  // the fruitless prompt
      {Port, 1, 1, 1},  // the failed block
      {Port, 1, 1, 1},  // the good block, before its number is judged
      // Prompts that bring EOT or CAN report nothing.
  };
  EXPECT_EQ(ProgressCalls(), want);
}

TEST_F(XmReceiveTest, PromptsGoOutTenUnitsApart) {
  uint8_t response = CrcRequest;
  EXPECT_EQ(Receive(response), XferNoResponse);
  const auto& heard = Peer().Heard();
  // The cancel makes up the last three of the 13 bytes, so the loop below stops at index 9, the
  // tenth prompt, and checks nine gaps.
  ASSERT_EQ(heard.size(), 13u);  // ten prompts and a cancel
  for (size_t i = 1; i < 10; ++i) {
    const int64_t gap = heard[i].AtMs - heard[i - 1].AtMs;
    EXPECT_GE(gap, 14'000) << "prompt " << i;
    EXPECT_LE(gap, 20'050) << "prompt " << i;
  }
  // The tenth fruitless prompt ends the reception instead of being reported.
  EXPECT_EQ(ProgressCalls().size(), 9u) << "after each fruitless prompt but the last";
}

TEST_F(XmReceiveTest, TheCallersTimeoutGovernsTheBytesOfABlock) {
  // The block stops for about 5.5 s after 60 bytes. A 2-unit wait (2 to
  // 4 s) gives up; a 4-unit wait (6 to 8 s) sees it through.
  const Bytes whole = Frame(1, A, true);
  const Bytes head(whole.begin(), whole.begin() + 60);
  const Bytes rest(whole.begin() + 60, whole.end());
  for (int16_t timeout : {int16_t{2}, int16_t{4}}) {
    SCOPED_TRACE(testing::Message() << "Timeout " << timeout);
    // Makes the second pass a new reception, and the next line empties the record of sent bytes,
    // so that OnLine shows this pass alone.
    XferRestart(Port);
    Wire(Port).TakeSent();
    // The 0 means that the rest waits for no further byte from the receiver; it follows the head
    // by the delay alone.
    Peer().After(1, head).After(0, rest, 6'000);
    if (timeout == 2) Peer().After(1, whole);  // answer to the NAK
    uint8_t response = CrcRequest;
    EXPECT_EQ(Receive(response, timeout), XferOk);
    EXPECT_EQ(Chan().Errors, timeout == 2 ? 1 : 0);
    // With 2 units the pause costs a NAK and a second copy of the block; with 4 the first copy is
    // completed and the start character is all that is sent.
    EXPECT_EQ(OnLine(), timeout == 2 ? Bytes({CrcRequest, NAK}) : Bytes({CrcRequest}));
    EXPECT_TRUE(Peer().Done());
  }
}

}  // namespace

// The wait for a second EOT after the first one's NAK, at several points of
// the clock's two-second step: a second EOT that comes within two seconds is
// answered as the end, and silence ends the reception after two to four
// seconds, with one ACK and no ACK between the NAK and it.
struct SecondEotCase {
  std::string Name;
  uint8_t StartHundredths;  // where in the step the reception starts (0 to 199)
  int64_t EotDelayMs;       // the second EOT after the NAK; -1: none
};
void PrintTo(const SecondEotCase& c, std::ostream* os) { *os << c.Name; }

class XmSecondEotTest : public XmReceiveTest, public testing::WithParamInterface<SecondEotCase> {};

TEST_P(XmSecondEotTest, TheNakIsNotFollowedByAnAck) {
  const SecondEotCase& c = GetParam();
  // Splits the offset into seconds and hundredths: 190 becomes second 1 and hundredth 90, a tenth
  // of a second before the two-second step ends.
  Clock().Set(testsupport::At(2026, 3, 9, 10, 0, c.StartHundredths / 100, c.StartHundredths % 100));
  Peer().After(1, Frame(1, A, true)).After(1, Eot);
  // A negative delay adds no step, which leaves the peer silent after the NAK.
  if (c.EotDelayMs >= 0) Peer().After(1, Eot, c.EotDelayMs);
  uint8_t response = CrcRequest;
  ASSERT_EQ(Receive(response), XferOk);
  ASSERT_EQ(Receive(response), XferEndOfTransmission);
  // Both endings return XferEndOfTransmission; this query is what tells an end by silence from one
  // confirmed by a second EOT.
  EXPECT_EQ(XmEndedByOneEot(Port), c.EotDelayMs < 0);
  // In order: the start character, the ACK for block 1, the NAK to the first EOT and the closing
  // ACK. Unlike a block's ACK, the closing one is sent before the call returns, as no later call
  // would send it.
  EXPECT_TRUE(SameBytes(OnLine(), {CrcRequest, ACK, NAK, ACK}));
  const auto& heard = Peer().Heard();
  ASSERT_EQ(heard.size(), 4u);
  // From the NAK at index 2 to the closing ACK at index 3. The 50 ms added to the upper bounds
  // below is slack on top of the scripted delay or the longest wait.
  const int64_t gap = heard[3].AtMs - heard[2].AtMs;
  if (c.EotDelayMs >= 0) {
    EXPECT_GE(gap, c.EotDelayMs);
    EXPECT_LE(gap, c.EotDelayMs + 50);
  } else {
    EXPECT_GE(gap, 2'000);
    EXPECT_LE(gap, 4'050);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmSecondEotTest,
    testing::Values(SecondEotCase{"AtOnceAtTheStepsStart", 0, 0},
                    SecondEotCase{"HalfASecondLateMidStep", 100, 500},
                    SecondEotCase{"TwoSecondsLateAtTheStepsStart", 0, 1'990},
                    SecondEotCase{"TwoSecondsLateJustBeforeTheStepsEnd", 190, 1'990},
                    SecondEotCase{"NoneAtTheStepsStart", 0, -1},
                    SecondEotCase{"NoneMidStep", 100, -1},
                    SecondEotCase{"NoneJustBeforeTheStepsEnd", 199, -1}),
    CaseName<SecondEotCase>);
