// The interrupt service: its causes, its end of interrupt, and the chaining of
// ports that share a line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Cpu.h"
#include "serial/private/ComService.h"
#include "tests/serial/DriverBlock.h"
#include "tests/support/serial/DriverFixture.h"

namespace {

using serialtest::Block;
using testsupport::DriverTest;

// Raises each kind of UART interrupt from the wire and follows it through the driver's service to
// the 8259. A service that finds a cause handles it and writes an end of interrupt; one that finds
// its UART idle writes none. A port opened on a line already in use saves the earlier port's entry
// and passes control on to it. EOI and delivery counts run on from the open, so the tests compare
// differences, mostly after a Run that clears what was pending.
std::string Drain(int16_t port) {
  std::string got;
  uint8_t b = 0;
  while (ComGetChar(port, b)) got.push_back(static_cast<char>(b));
  return got;
}

bool HasAccess(const std::vector<pc::IoAccess>& trace, pc::IoAccess access) {
  return std::find(trace.begin(), trace.end(), access) != trace.end();
}

TEST_F(DriverTest, ModemStatusReportsAChangeOnceAndKeepsTheLevels) {
  OpenDefault(2);
  Run();
  EXPECT_EQ(ComModemStatus(2), 0x00);
  Wire(2).SetModemInputs({.Cts = true, .Dsr = true, .Ri = false, .Dcd = true});
  Run();
  // 0xB0 is the levels CTS 0x10, DSR 0x20 and DCD 0x80; the low bits 0x01, 0x02 and 0x08 are their
  // change flags.
  EXPECT_EQ(ComModemStatus(2), 0xB0 | 0x01 | 0x02 | 0x08);
  EXPECT_EQ(ComModemStatus(2), 0xB0) << "change bits are cleared, levels stay";
  Wire(2).SetModemInputs({.Cts = true, .Dsr = true, .Ri = true, .Dcd = true});
  Run();
  // The answer comes from the status kept at the last modem interrupt, not from the live register,
  // so RI's level bit 0x40 is missing although the line is high.
  EXPECT_EQ(ComModemStatus(2), 0xB0) << "RI rising raises no interrupt on an 8250";
  Wire(2).SetModemInputs({.Cts = true, .Dsr = true, .Ri = false, .Dcd = true});
  Run();
  EXPECT_EQ(ComModemStatus(2), 0xB4) << "RI's trailing edge";
}

TEST_F(DriverTest, SecondModemInterruptReplacesUncollectedChanges) {
  OpenDefault(2);
  Run();
  Wire(2).SetModemInputs({.Cts = true});
  Run();
  Wire(2).SetModemInputs({.Cts = true, .Dsr = true});
  Run();
  // Reading the modem status register clears its change bits, so the second interrupt reads only
  // the DSR change, 0x02, and its value replaces the kept one. The levels 0x10 and 0x20 are both
  // still there.
  EXPECT_EQ(ComModemStatus(2), 0x30 | 0x02) << "the CTS change read by the first interrupt is lost";
}

TEST_F(DriverTest, LineStatusCauseIsEndedByReadingLsrAndTheByteStillArrives) {
  OpenDefault(2);
  Run();
  M().StartTrace();
  Wire(2).Send('q', static_cast<uint8_t>(pc::RxError::Framing));
  Run();
  const std::vector<pc::IoAccess> trace = M().StopTrace();
  EXPECT_TRUE(HasAccess(trace, {false, 0x2FA, 0x06})) << "IIR reported the line status";
  EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [](const pc::IoAccess& a) {
    return !a.Write && a.Port == 0x2FD && (a.Value & 0x09) == 0x09;
  })) << "LSR read with framing error and data ready";
  EXPECT_EQ(Drain(2), "q") << "a byte with an error is delivered like any other";
  // 0x1E covers overrun, parity, framing and break, which the service's read of the register has
  // cleared.
  EXPECT_EQ(Uart(2).LsrPeek() & 0x1E, 0);
}

TEST_F(DriverTest, ServiceOfAUartWithNothingPendingWritesNoEoi) {
  OpenDefault(1);
  Run();
  const uint32_t eois = M().Pic().EoiCount();
  M().StartTrace();
  // Called directly, with no request in progress. Its one access is the IIR read, where 0x01 means
  // nothing is pending.
  ComService(Block(1));
  const std::vector<pc::IoAccess> trace = M().StopTrace();
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0], (pc::IoAccess{false, 0x3FA, 0x01}));
  EXPECT_EQ(M().Pic().EoiCount(), eois);
}

TEST_F(DriverTest, EveryReceivedByteIsOneInterruptAndOneEoi) {
  OpenDefault(1);
  Run();
  const uint32_t eois = M().Pic().EoiCount();
  const uint64_t delivered = M().Delivered(4);
  Wire(1).Send("hello");
  Run();
  EXPECT_EQ(Drain(1), "hello");
  EXPECT_EQ(M().Pic().EoiCount() - eois, 5u);
  EXPECT_EQ(M().Delivered(4) - delivered, 5u);
  // No bit is left in service, so each delivered request was ended.
  EXPECT_EQ(M().Pic().Isr(), 0);
}

TEST_F(DriverTest, CausesThatComeTogetherCostOneEoi) {
  OpenDefault(1);
  Run();
  Wire(1).HoldTransmit(true);
  ASSERT_TRUE(ComPutChar(1, 'a'));
  // 'a' fills the THR and 'b' waits in the ring, so once the wire takes bytes again the service
  // still has one to hand over.
  ASSERT_TRUE(ComPutChar(1, 'b'));
  Wire(1).Send("r");
  Wire(1).SetModemInputs({.Cts = true});
  Run(1);  // received data and modem status arrive at the same boundary
  const uint32_t eois = M().Pic().EoiCount();
  Wire(1).HoldTransmit(false);
  Run(1);
  EXPECT_EQ(M().Pic().EoiCount() - eois, 1u);
  EXPECT_EQ(Wire(1).Sent(), std::vector<uint8_t>({'a', 'b'}));
  EXPECT_EQ(Drain(1), "r");
  // 0x11 is the CTS level 0x10 with its change flag 0x01.
  EXPECT_EQ(ComModemStatus(1), 0x11);
}

TEST_F(DriverTest, Port3OpenedAfterPort1ChainsAndBothAreServed) {
  OpenDefault(1);
  OpenDefault(3);
  EXPECT_EQ(GetIntVec(0x0C), ComEntryOf(3));
  EXPECT_EQ(Block(3)->SavedVector, ComEntryOf(1));
  Run();
  const uint32_t eois = M().Pic().EoiCount();
  Wire(1).Send("one");
  Run();
  Wire(3).Send("three");
  Run();
  EXPECT_EQ(Drain(1), "one");
  EXPECT_EQ(Drain(3), "three");
  // Three bytes for port 1 and five for port 3 make eight. When port 1 raised the request, port
  // 3's service runs first, finds nothing and passes it on without ending it.
  EXPECT_EQ(M().Pic().EoiCount() - eois, 8u) << "one EOI per request, by the UART that raised it";
  EXPECT_EQ(M().Pic().Isr(), 0);
  // The newest port is closed first, so each close finds its own entry in the vector: port 3 puts
  // back port 1's, and port 1 then puts back the BIOS one.
  ComClose(3, true);
  ComClose(1, true);
  EXPECT_EQ(GetIntVec(0x0C).Segment, BiosSegment);
}

TEST_F(DriverTest, Port1OpenedAfterPort3NeverChains) {
  OpenDefault(3);
  OpenDefault(1);
  // Port 3 was hooked first and knows only the BIOS entry, while port 1 now holds the vector.
  EXPECT_EQ(GetIntVec(0x0C), ComEntryOf(1));
  Run();
  Wire(1).Send("one");
  Run();
  EXPECT_EQ(Drain(1), "one");
  Wire(3).Send("three");
  Run();
  EXPECT_EQ(Drain(3), "") << "port 3 gets no service while port 1 holds the vector";
  // Port 3's request now holds the shared line: port 1's service finds its own
  // UART idle and, rightly, writes no end of interrupt for it.
  EXPECT_EQ(M().Pic().Isr(), 0x10);
}

TEST_F(DriverTest, Ports2And4ShareLine3TheSameWay) {
  OpenDefault(2);
  OpenDefault(4);
  EXPECT_EQ(Block(4)->SavedVector, ComEntryOf(2));
  Wire(2).Send("2");
  // Both wires are loaded before Run, so the two ports have bytes under way together, where ports
  // 1 and 3 above were served in turn.
  Wire(4).Send("4");
  Run();
  EXPECT_EQ(Drain(2), "2");
  EXPECT_EQ(Drain(4), "4");
}

TEST_F(DriverTest, InterruptsWaitWhileDisabled) {
  OpenDefault(2);
  Run();
  DisableInterrupts();
  Wire(2).Send("x");
  Run(5);
  EXPECT_EQ(Block(2)->RxCount, 0);
  // The waiting request is served inside this call, so the count is checked with no further Run.
  EnableInterrupts();
  EXPECT_EQ(Block(2)->RxCount, 1);
}

}  // namespace
