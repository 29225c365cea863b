// The receive and transmit rings as the interrupt service and the foreground
// share them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/serial/DriverBlock.h"
#include "tests/support/serial/DriverFixture.h"

namespace {

using serialtest::Block;
using testsupport::DriverTest;

// Passes bytes through the rings in both directions and checks counts, positions and order. A
// received byte goes from the wire to the UART, is put in the ring by the interrupt service and is
// taken by ComGetChar. A sent byte goes to the UART at once if TxIdle is set; otherwise it waits
// until a transmitter-empty interrupt fetches it, and such an interrupt that finds the ring empty
// sets TxIdle again. Run lets simulated time pass, so it must come between sending and checking.
std::string Drain(int16_t port) {
  std::string got;
  uint8_t b = 0;
  while (ComGetChar(port, b)) got.push_back(static_cast<char>(b));
  return got;
}

TEST_F(DriverTest, EmptyRingAnswersFalseWith255) {
  OpenDefault(2);
  // The 7 makes it visible that an open but empty port overwrites the byte with 0xFF.
  uint8_t b = 7;
  EXPECT_FALSE(ComGetChar(2, b));
  EXPECT_EQ(b, 0xFF);
}

TEST_F(DriverTest, OperationsOnAPortNeverOpened) {
  uint8_t b = 7;
  const uint8_t data[3] = {1, 2, 3};
  M().StartTrace();
  EXPECT_FALSE(ComGetChar(3, b));
  // Unlike an empty open port, a port without a block leaves the caller's byte alone.
  EXPECT_EQ(b, 7);
  EXPECT_FALSE(ComPutChar(3, 'x'));
  EXPECT_EQ(ComPutBlock(3, data, 3), 0);
  EXPECT_EQ(ComModemStatus(3), 0);
  EXPECT_TRUE(M().StopTrace().empty());
  EXPECT_TRUE(Wire(3).Sent().empty());
}

TEST_F(DriverTest, SmallestReceiveRingHolds128AndDropsThe129th) {
  ASSERT_TRUE(ComOpen(1, 2400, 'N', 8, 1, 128, 64, true));
  std::string sent;
  // The characters repeat only after 90, so neighbours differ, and a ring that dropped an old byte
  // in place of the newest would fail the comparison below.
  for (int i = 0; i < 129; ++i) sent.push_back(static_cast<char>('!' + i % 90));
  Wire(1).Send(sent);
  // Allows the receive time of 129 bytes and a little more, so that the last one has surely
  // reached the full ring.
  Run(129 * pc::Uart8250::DefaultReceivePacing + 10);
  EXPECT_EQ(Wire(1).Unreceived(), 0u) << "every byte was read from the UART";
  EXPECT_EQ(Block(1)->RxCount, 128);
  EXPECT_EQ(Drain(1), sent.substr(0, 128));
}

TEST_F(DriverTest, RingPositionsAreBackAtTheStartAfterAFullTurn) {
  ASSERT_TRUE(ComOpen(1, 2400, 'N', 8, 1, 128, 64, true));
  PortBlock* b = Block(1);
  // Each round puts and takes one byte, so after 128 rounds both positions have passed the end
  // once and stand at the start, though the ring never held more than one byte.
  for (int i = 0; i < 128; ++i) {
    Wire(1).Send(static_cast<uint8_t>(i));
    Run();
    uint8_t got = 0;
    ASSERT_TRUE(ComGetChar(1, got));
    ASSERT_EQ(got, i);
  }
  EXPECT_EQ(b->RxPut, b->RxBuffer);
  EXPECT_EQ(b->RxTake, b->RxBuffer);
  // 64 puts are exactly one turn of the transmit ring. The positions end at the start only if the
  // first byte, which goes straight to the UART, moves them too.
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(ComPutChar(1, static_cast<uint8_t>(i)));
  Run();
  EXPECT_EQ(b->TxCount, 0);
  EXPECT_EQ(b->TxPut, b->TxBuffer);
  EXPECT_EQ(b->TxTake, b->TxBuffer);
  EXPECT_EQ(Wire(1).Sent().size(), 64u);
}

TEST_F(DriverTest, FirstByteGoesStraightToTheUartTheRestOnePerTransmitterEmpty) {
  OpenDefault(2);
  // Serves what the open left pending, so that neither the trace nor the interrupt count below
  // includes it.
  Run();
  PortBlock* b = Block(2);
  ASSERT_TRUE(b->TxIdle);
  Wire(2).HoldTransmit(true);  // the line takes nothing: THR stays full
  M().StartTrace();
  ASSERT_TRUE(ComPutChar(2, 'a'));
  const std::vector<pc::IoAccess> trace = M().StopTrace();
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0], (pc::IoAccess{true, 0x2F8, 'a'})) << "written to THR at once";
  EXPECT_EQ(b->TxCount, 0);
  EXPECT_FALSE(b->TxIdle);
  ASSERT_TRUE(ComPutChar(2, 'b'));
  ASSERT_TRUE(ComPutChar(2, 'c'));
  EXPECT_EQ(b->TxCount, 2) << "the rest waits in the ring";
  const uint64_t before = M().Delivered(3);
  // The line takes one byte at a time; each take is one transmitter-empty
  // interrupt, whose service hands the UART the next byte.
  Wire(2).AllowTransmit(1);
  Run(1);
  EXPECT_EQ(Wire(2).Sent(), std::vector<uint8_t>({'a'}));
  EXPECT_EQ(M().Delivered(3) - before, 1u);
  EXPECT_EQ(b->TxCount, 1) << "'b' went to THR, 'c' still waits";
  Wire(2).AllowTransmit(1);
  Run(1);
  EXPECT_EQ(Wire(2).Sent(), std::vector<uint8_t>({'a', 'b'}));
  EXPECT_EQ(M().Delivered(3) - before, 2u);
  EXPECT_EQ(b->TxCount, 0);
  Wire(2).HoldTransmit(false);
  // Taking 'c' raises the third interrupt, which has no byte left to hand over.
  Run(2);
  EXPECT_EQ(Wire(2).Sent(), std::vector<uint8_t>({'a', 'b', 'c'}));
  EXPECT_EQ(M().Delivered(3) - before, 3u);
  Run();
  EXPECT_TRUE(b->TxIdle) << "the last THRE finds the ring empty";
}

TEST_F(DriverTest, FullTransmitRingRefusesButStillKicksAnIdleTransmitter) {
  ASSERT_TRUE(ComOpen(2, 2400, 'N', 8, 1, 128, 64, true));
  PortBlock* b = Block(2);
  Wire(2).HoldTransmit(true);
  for (int i = 0; i < 65; ++i) ASSERT_TRUE(ComPutChar(2, static_cast<uint8_t>(i)));  // 1 in THR
  ASSERT_EQ(b->TxCount, 64);
  EXPECT_FALSE(ComPutChar(2, 0xEE));
  // The transmitter went idle (an interrupt set TxIdle with nothing sent):
  // a refused put must still kick it.
  b->TxIdle = true;
  Wire(2).HoldTransmit(false);
  // The answer is false because the ring is still full when the put is made, but the call also
  // restarts the transmitter with a byte that was already waiting.
  EXPECT_FALSE(ComPutChar(2, 0xEE));
  Run(200);
  EXPECT_EQ(b->TxCount, 0);
  ASSERT_EQ(Wire(2).Sent().size(), 65u);
  // The bytes 0 to 64 leave in order, and neither refused 0xEE is among them.
  for (int i = 0; i < 65; ++i) EXPECT_EQ(Wire(2).Sent()[i], i);
}

TEST_F(DriverTest, PutBlockQueuesWhatFitsAndRefusesNonPositiveCounts) {
  ASSERT_TRUE(ComOpen(2, 2400, 'N', 8, 1, 128, 64, true));
  Wire(2).HoldTransmit(true);
  std::vector<uint8_t> data(100, 0x55);
  // A count of zero or less answers -1, which tells it apart from the 0 that a port not open
  // gives.
  EXPECT_EQ(ComPutBlock(2, data.data(), 0), -1);
  EXPECT_EQ(ComPutBlock(2, data.data(), -5), -1);
  EXPECT_EQ(Block(2)->TxCount, 0);
  // One byte goes to THR, 64 fit in the ring: 65 of 100.
  EXPECT_EQ(ComPutBlock(2, data.data(), 100), 65);
  EXPECT_EQ(Block(2)->TxCount, 64);
}

TEST_F(DriverTest, FlowControlBytesAreDataLikeAnyOther) {
  OpenDefault(2);
  Wire(2).Send(std::vector<uint8_t>{0x13, 'a', 0x11});
  Run(20);
  // The literal is split because a hexadecimal escape takes in as many hex digits as follow, so
  // \x13 directly before an 'a' would be read as one longer escape.
  EXPECT_EQ(Drain(2), std::string("\x13" "a" "\x11"));
  ASSERT_TRUE(ComPutChar(2, 'z'));
  Run();
  EXPECT_EQ(Wire(2).Sent(), std::vector<uint8_t>({'z'}));
}

TEST_F(DriverTest, PendingTellsWhatTheRingsAndTheTransmitterStillHold) {
  EXPECT_EQ(ComPending(2).Received, 0) << "a port not open holds nothing";
  ASSERT_TRUE(ComOpen(2, 2400, 'N', 8, 1, 128, 64, true));
  Run();
  ComBacklog b = ComPending(2);
  EXPECT_EQ(b.Received, 0);
  EXPECT_EQ(b.Queued, 0);
  EXPECT_FALSE(b.Sending);
  Wire(2).Send("xyz");
  Run(3 * pc::Uart8250::DefaultReceivePacing + 10);
  EXPECT_EQ(ComPending(2).Received, 3);
  Wire(2).HoldTransmit(true);
  ASSERT_EQ(ComPutBlock(2, reinterpret_cast<const uint8_t*>("abcd"), 4), 4);
  b = ComPending(2);
  // Of the four bytes one has left the ring, so three are queued; Sending covers the one that the
  // count no longer shows.
  EXPECT_EQ(b.Queued, 3) << "'a' went to THR";
  EXPECT_TRUE(b.Sending);
  EXPECT_EQ(b.Queued, Block(2)->TxCount);
  Wire(2).HoldTransmit(false);
  Run(20);
  b = ComPending(2);
  EXPECT_EQ(b.Queued, 0);
  EXPECT_FALSE(b.Sending) << "the last transmitter-empty interrupt came";
  // ComPending only looks: the three bytes received earlier are still there for Drain.
  EXPECT_EQ(b.Received, 3) << "nothing taken, nothing changed";
  EXPECT_EQ(Drain(2), "xyz");
  ComClose(2, true);
  b = ComPending(2);
  EXPECT_EQ(b.Queued, 0);
  EXPECT_FALSE(b.Sending);
}

}  // namespace
