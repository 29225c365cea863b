// The 8250 model at register level, through the I/O bus.
#include "platform/Uart8250.h"

#include <gtest/gtest.h>

#include <ostream>

#include "platform/IoPorts.h"
#include "platform/backends/TestWire.h"
#include "tests/support/MachineFixture.h"

namespace {

constexpr uint16_t Base = 0x3F8;

// Puts a TestWire behind COM1, so a test works the chip through its ports and checks the far end
// of the line directly.
class UartTest : public testsupport::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    M().AttachLine(1, &wire);
  }
  uint8_t In(int offset) { return PortIn(static_cast<uint16_t>(Base + offset)); }
  void Out(int offset, uint8_t v) { PortOut(static_cast<uint16_t>(Base + offset), v); }
  pc::TestWire wire;
};

TEST_F(UartTest, UnmappedPortsReadFF) {
  // 0x03F0 and 0x02F0 lie eight below the COM1 and COM2 bases, so decoding that ignored address
  // bit 3 would fail here.
  EXPECT_EQ(PortIn(0x0300), 0xFF);
  EXPECT_EQ(PortIn(0x03F0), 0xFF);
  EXPECT_EQ(PortIn(0x02F0), 0xFF);
}

TEST_F(UartTest, DivisorLatchSharesTheFirstTwoOffsets) {
  Out(3, 0x80);
  Out(0, 0x34);
  Out(1, 0x12);
  EXPECT_EQ(In(0), 0x34);
  EXPECT_EQ(In(1), 0x12);
  Out(3, 0x03);
  // With DLAB clear again, offsets 0 and 1 are data and IER; the latch keeps low byte 0x34 and
  // high byte 0x12 as 0x1234.
  EXPECT_EQ(M().Com(1).Divisor(), 0x1234);
  EXPECT_EQ(wire.Settings(), (pc::LineSettings{0x1234, 0x03}));
  Out(1, 0xFF);
  EXPECT_EQ(In(1), 0x0F) << "IER's upper bits read 0";
}

TEST_F(UartTest, LcrBreakBitHoldsTheLineInBreakAndStaysOutOfTheSettings) {
  constexpr uint8_t Lcr8N1 = 0x03;
  Out(3, Lcr8N1);
  EXPECT_FALSE(wire.BreakOn());
  Out(3, Lcr8N1 | pc::lcr::SetBreak);
  EXPECT_TRUE(wire.BreakOn());
  EXPECT_EQ(In(3), Lcr8N1 | pc::lcr::SetBreak) << "LCR reads back as written";
  EXPECT_EQ(wire.Settings().LineControl, Lcr8N1) << "break is not a line setting";
  Out(3, pc::lcr::Dlab | pc::lcr::SetBreak | Lcr8N1);
  EXPECT_TRUE(wire.BreakOn()) << "setting DLAB with the bit kept holds the break";
  Out(3, Lcr8N1);
  EXPECT_FALSE(wire.BreakOn());
  EXPECT_EQ(wire.Settings().LineControl, Lcr8N1);
}

struct PriorityCase {
  const char* What;
  bool LineError, Data, Thre, Modem;
  uint8_t Iir;
  friend std::ostream& operator<<(std::ostream& os, const PriorityCase& c) { return os << c.What; }
};

// Each case makes its causes pending together, and IIR must name only the highest of them.
class UartPriority : public UartTest, public ::testing::WithParamInterface<PriorityCase> {};

TEST_P(UartPriority, IirReportsTheHighestPendingCause) {
  const PriorityCase c = GetParam();
  Out(1, 0x00);
  (void)In(2);
  if (c.Modem) wire.SetModemInputs({.Cts = true});
  if (c.Data || c.LineError) wire.Send('x', c.LineError ? 0x08 : 0);
  // The boundary brings the byte and the CTS change into the chip while IER is still 0, so all
  // causes are in place before any is enabled.
  M().Boundary();
  // THR is empty, so IER bit 1 alone decides whether a THRE cause exists: 0x0F enables all four
  // causes, 0x0D all but THRE.
  Out(1, c.Thre ? 0x0F : 0x0D);
  EXPECT_EQ(In(2), c.Iir) << c.What;
}

INSTANTIATE_TEST_SUITE_P(
    Causes, UartPriority,
    ::testing::Values(PriorityCase{"nothing", false, false, false, false, 0x01},
                      PriorityCase{"modem only", false, false, false, true, 0x00},
                      PriorityCase{"THRE over modem", false, false, true, true, 0x02},
                      PriorityCase{"data over THRE", false, true, true, true, 0x04},
                      PriorityCase{"line status over all", true, true, true, true, 0x06}));

TEST_F(UartTest, ThreCauseEndsOnTheIirReadThatReportsIt) {
  Out(1, 0x02);
  EXPECT_EQ(In(2), 0x02);
  EXPECT_EQ(In(2), 0x01);
  EXPECT_TRUE(In(5) & 0x20) << "THR is still empty; only the cause ended";
}

TEST_F(UartTest, ThreCauseEndsOnATHRWriteAndReturnsWhenTheLineTakesIt) {
  wire.HoldTransmit(true);
  Out(1, 0x02);
  Out(0, 'A');
  EXPECT_EQ(In(2), 0x01);
  // While the wire refuses the byte, both THRE (0x20) and transmitter empty (0x40) stay clear.
  EXPECT_EQ(In(5) & 0x60, 0x00);
  wire.HoldTransmit(false);
  M().Boundary();
  EXPECT_EQ(In(2), 0x02);
  EXPECT_EQ(wire.Sent(), std::vector<uint8_t>{'A'});
}

TEST_F(UartTest, ReadingRbrClearsDataReadyAndTheNextByteComesAtLinePace) {
  Out(1, 0x01);
  wire.Send("ab");
  M().Boundary();
  EXPECT_EQ(In(2), 0x04);
  EXPECT_EQ(In(0), 'a');
  // LsrPeek is used because a port read is itself a boundary and would count towards the pacing of
  // the next byte.
  EXPECT_EQ(M().Com(1).LsrPeek() & 0x01, 0x00) << "the read cleared data ready";
  for (int i = 0; i < pc::Uart8250::DefaultReceivePacing; ++i) M().Boundary();
  EXPECT_EQ(M().Com(1).LsrPeek() & 0x01, 0x01);
  EXPECT_EQ(In(0), 'b');
  EXPECT_EQ(In(5) & 0x01, 0x00);
}

TEST_F(UartTest, ReceivePacingCountsForegroundBoundaries) {
  M().Com(1).SetReceivePacing(3);
  wire.Send("xy");
  M().Boundary();
  ASSERT_EQ(In(0), 'x');  // this read's boundary is the first of three
  M().Boundary();
  // Boundaries so far are the RBR read and the explicit call; this LSR read supplies the third,
  // and the byte must be in before its value is returned.
  EXPECT_EQ(In(5) & 0x01, 0x01) << "third boundary: the next byte is in";
  EXPECT_EQ(In(0), 'y');
}

TEST_F(UartTest, MsrDeltasAndTrailingEdgeRi) {
  (void)In(6);
  wire.SetModemInputs({.Cts = true, .Dsr = false, .Ri = true, .Dcd = true});
  M().Boundary();
  // 0xD0 is DCD, RI and CTS on. The low bits report the CTS (0x01) and DCD (0x08) changes, but RI
  // switching on sets none; only its switching off gives 0x04 below. Reading MSR clears these
  // change bits, hence the plain 0xD0 next.
  EXPECT_EQ(In(6), 0xD0 | 0x01 | 0x08);
  EXPECT_EQ(In(6), 0xD0);
  wire.SetModemInputs({.Cts = true, .Dsr = false, .Ri = false, .Dcd = true});
  M().Boundary();
  EXPECT_EQ(In(6), 0x90 | 0x04);
}

TEST_F(UartTest, IrqLineIsGatedByOut2) {
  Out(1, 0x02);
  // The THRE cause is already pending here, but the request stays off the IRQ line until MCR bit 3
  // (OUT2) is set.
  EXPECT_FALSE(M().Com(1).IrqLine());
  Out(4, 0x08);
  EXPECT_TRUE(M().Com(1).IrqLine());
}

TEST_F(UartTest, LoopbackTurnsSentBytesAndOutputsBack) {
  Out(4, 0x10 | 0x01 | 0x02);
  EXPECT_FALSE(wire.Dtr()) << "the line sees DTR off in loopback";
  (void)In(6);
  Out(0, 'L');
  M().Boundary();
  EXPECT_EQ(In(0), 'L');
  EXPECT_TRUE(wire.Sent().empty());
  Out(4, 0x10 | 0x01);
  // In loopback DTR feeds DSR and RTS feeds CTS; with RTS now dropped, only DSR (0x20) remains.
  EXPECT_EQ(In(6) & 0xF0, 0x20) << "DSR follows DTR";
}

TEST_F(UartTest, ScratchRegisterHoldsAByte) {
  Out(7, 0x5A);
  EXPECT_EQ(In(7), 0x5A);
}

}  // namespace
