// The quick turnaround on the virtual clock: a purge ends once the line has
// been quiet for the port's quiet time, bytes closer together than that are
// all thrown away, a copy of the answered block on its way is read to its
// end, and whole exchanges turn round in milliseconds where they wait for
// the clock's two-second step without it.
#include <gtest/gtest.h>

#include "platform/QuickTurnaround.h"
#include "serial/Clock.h"
#include "serial/Com.h"
#include "tests/transfer/XmFixture.h"
#include "tests/transfer/XmGolden.h"
#include "transfer/private/XmInternal.h"
#include "transfer/private/XmRepeatScan.h"

namespace {

using namespace xmgolden;
using xmtest::Port;

const Piece A = Counting128();
const Bytes Ack = {ACK};
const Bytes Nak = {NAK};
const Bytes C = {CrcRequest};

class XmQuickTest : public xmtest::XmTest {
 protected:
  void SetUp() override {
    XmTest::SetUp();
    pc::SetQuickTurnaround(true);
    // 115200 baud: the quiet time is the floor, whatever else the line has.
    ASSERT_TRUE(ComSetLine(Port, 57600, 'N', 8, 1));
    quiet_ = static_cast<int64_t>(ComQuietMs(Port));
  }
  void TearDown() override {
    pc::SetQuickTurnaround(false);
    XmTest::TearDown();
  }
  int64_t Now() { return Clock().ElapsedMs(); }
  // A byte of bytes every gapMs from now.
  void Spaced(const Bytes& bytes, int64_t gapMs, int64_t fromMs = 0) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      Peer().Now({bytes[i]}, fromMs + static_cast<int64_t>(i) * gapMs);
    }
  }
  int64_t quiet_ = 0;
};

TEST_F(XmQuickTest, QuietTimeFollowsTheSpeedTheUartIsSetTo) {
  struct Case {
    uint16_t Baud;
    uint32_t QuietMs;
  };
  // Twenty characters of ten bits at the speed, rounded up, and never
  // below the floor.
  const Case cases[] = {{57600, pc::QuietFloorMs}, {38400, pc::QuietFloorMs}, {19200, 11},
                        {9600, 21},                {2400, 84},                {1200, 167}};
  for (const Case& c : cases) {
    ASSERT_TRUE(ComSetLine(Port, c.Baud, 'N', 8, 1));
    EXPECT_EQ(ComQuietMs(Port), c.QuietMs) << c.Baud << " baud";
  }
  pc::SetQuickTurnaround(false);
  EXPECT_EQ(ComQuietMs(Port), 0u) << "off: the purges wait for the clock's step";
}

TEST_F(XmQuickTest, BytesCloserThanTheQuietTimeAreAllThrownAway) {
  const Bytes noise = {0x55, 0x10, 0xAA, 0x42, 0x99, 0x31};
  Spaced(noise, quiet_ - 2);
  const int64_t start = Now();
  const PurgeSeen seen = XmPurge(Port);
  EXPECT_EQ(seen.Count, noise.size());
  EXPECT_EQ(seen.First, 0x55);
  // It ends one quiet time after the last byte, and not at a step of the
  // two-second clock.
  const int64_t last = start + static_cast<int64_t>(noise.size() - 1) * (quiet_ - 2);
  EXPECT_GE(Now(), last + quiet_);
  EXPECT_LE(Now(), last + quiet_ + 3);
}

TEST_F(XmQuickTest, AByteJustAfterTheQuietTimeIsLeftForWhatComesNext) {
  Peer().Now({0x55}).Now({ACK}, quiet_ + 3);
  const PurgeSeen seen = XmPurge(Port);
  EXPECT_EQ(seen.Count, 1);
  EXPECT_EQ(seen.First, 0x55);
  uint8_t b = 0;
  ASSERT_TRUE(ComTimedGet(Port, 1, b));
  EXPECT_EQ(b, ACK);
}

TEST_F(XmQuickTest, AnEmptyLineEndsThePurgeAfterOneQuietTime) {
  const int64_t start = Now();
  EXPECT_EQ(XmPurge(Port).Count, 0);
  EXPECT_GE(Now() - start, quiet_);
  EXPECT_LE(Now() - start, quiet_ + 2);
}

TEST_F(XmQuickTest, ARepeatOnItsWayIsReadToItsEnd) {
  // A copy of the answered block whose bytes stop for longer than the
  // quiet time halfway: the purge reads the rest, sees only a repeat, and
  // ends with the copy.
  const Bytes copy = Frame(1, A, true);
  const Bytes head(copy.begin(), copy.begin() + 60);
  const Bytes tail(copy.begin() + 60, copy.end());
  Peer().Now(head).Now(tail, quiet_ + 5);
  XmRepeatScan scan;
  scan.Number = 1;
  scan.Size = ShortBlockSize;
  scan.CrcMode = true;
  const PurgeSeen seen = XmPurgeRepeats(Port, scan);
  EXPECT_EQ(seen.Count, copy.size());
  EXPECT_EQ(scan.Copies, 1);
  EXPECT_TRUE(scan.OnlyRepeats());
}

TEST_F(XmQuickTest, SenderSendsTheNextBlockOneQuietTimeAfterTheAck) {
  XferSetLongBlocks(Port, false);
  const Bytes block1 = Frame(1, A, true);
  const Bytes block2 = Frame(2, A, true);
  Peer().Now(C, quiet_ + 1).After(block1.size(), Ack, 3).After(block2.size(), Ack, 3);
  ASSERT_EQ(XmSendBlock(Port, A.Data.data()), XferOk);
  ASSERT_EQ(XmSendBlock(Port, A.Data.data()), XferOk);
  const auto& heard = Peer().Heard();
  ASSERT_EQ(heard.size(), block1.size() + block2.size());
  EXPECT_EQ(Peer().HeardBytes(), Cat({block1, block2}));
  // The ACK of block 1 came 3 ms after its last byte; block 2 follows once
  // the line has been quiet for the quiet time, far inside the second a
  // receiver that gives up after 1 s allows.
  const int64_t ackAt = heard[block1.size() - 1].AtMs + 3;
  const int64_t next = heard[block1.size()].AtMs - ackAt;
  EXPECT_GE(next, quiet_);
  EXPECT_LE(next, quiet_ + 10);
}

TEST_F(XmQuickTest, AnAnswerWaitTakenAtTheEndOfAMinuteLastsAStep) {
  // The block goes at 10:00:59.9: its two-unit deadline names second 62,
  // which passes at 10:01:00. The answer, 300 ms after the block, is still
  // waited for.
  XferSetLongBlocks(Port, false);
  Clock().Set(testsupport::At(2026, 3, 9, 10, 0, 59));
  Clock().Advance(900 - quiet_);
  const Bytes block = Frame(1, A, true);
  Peer().Now(C, quiet_ + 1).After(block.size(), Ack, 300);
  ASSERT_EQ(XmSendBlock(Port, A.Data.data()), XferOk);
  EXPECT_EQ(Peer().HeardBytes(), block) << "sent once";
  EXPECT_EQ(Chan().Errors, 0);
}

TEST_F(XmQuickTest, ReceiverAnswersABlockOneQuietTimeAfterIt) {
  uint8_t buffer[1024];
  uint16_t count = 0;
  uint8_t response = CrcRequest;
  const Bytes block1 = Frame(1, A, true);
  Peer().After(1, block1);
  ASSERT_EQ(XmReceiveBlock(Port, buffer, count, 2, response), XferOk);
  ASSERT_EQ(response, ACK);
  const int64_t blockEnd = Now();
  Peer().After(1, {EOT}).After(1, {EOT});
  ASSERT_EQ(XmReceiveBlock(Port, buffer, count, 2, response), XferEndOfTransmission);
  const auto& heard = Peer().Heard();
  // 'C', then the ACK of block 1.
  ASSERT_GE(heard.size(), 2u);
  EXPECT_EQ(heard[1].Value, ACK);
  EXPECT_GE(heard[1].AtMs - blockEnd, quiet_);
  EXPECT_LE(heard[1].AtMs - blockEnd, quiet_ + 5);
}

TEST_F(XmQuickTest, NoiseAfterABadBlockIsPurgedBeforeTheNakAndTheResendIsTaken) {
  uint8_t buffer[1024];
  uint16_t count = 0;
  uint8_t response = CrcRequest;
  Clock().Set(testsupport::At(2026, 3, 9, 10, 0, 0));
  // The bad block with noise right behind it, then the resend once the NAK
  // has come.
  Peer().After(1, Cat({Frame(1, A, true, 0x01), {0x13, 0x37, 0xFE, SOH, 0x7F}}));
  Peer().After(1, Frame(1, A, true));
  ASSERT_EQ(XmReceiveBlock(Port, buffer, count, 2, response), XferOk);
  EXPECT_EQ(count, ShortBlockSize);
  EXPECT_EQ(Bytes(buffer, buffer + count), A.Data);
  EXPECT_EQ(Chan().Errors, 1);
  const auto& heard = Peer().Heard();
  ASSERT_EQ(heard.size(), 2u) << "the 'C', then one NAK for block and noise";
  EXPECT_EQ(heard[1].Value, NAK);
  // Reading the block takes most of a second of this clock; the NAK follows
  // a quiet time after the noise, not at the clock's next step (2 s).
  EXPECT_LT(heard[1].AtMs, 1500);
}

TEST_F(XmQuickTest, WithoutItThePurgeStillEndsAtTheClocksStep) {
  pc::SetQuickTurnaround(false);
  Clock().Set(testsupport::At(2026, 3, 9, 10, 0, 0));
  EXPECT_EQ(XmPurge(Port).Count, 0);
  EXPECT_GE(Clock().ElapsedMs(), 1990);
  EXPECT_LE(Clock().ElapsedMs(), 2010);
}

}  // namespace
