// Opening and closing ports: what the UART, the 8259, the vector table and the
// heap hold afterwards, and every refusal leaving all of them as they were.
#include <gtest/gtest.h>

#include <ostream>

#include "platform/Cpu.h"
#include "platform/dos/Heap.h"
#include "platform/IoPorts.h"
#include "serial/private/ComService.h"
#include "tests/serial/DriverBlock.h"
#include "tests/support/serial/DriverFixture.h"

namespace {

using serialtest::Block;
using testsupport::DriverTest;

// Takes ports through ComOpen and ComClose on a simulated PC and compares registers, vectors,
// driver blocks and heap counts before and after. Block(port) gives access to the driver's state:
// it answers a block while the port is open and nullptr once it is closed. Refusals are judged
// against snapshots, which must be taken after any heap reset and before the call. The exit tests
// end the program through Halt, which leaves by throwing ProgramEnded, so their checks can go on
// after it.
constexpr uint8_t Com1Vector = 0x0C;
constexpr uint8_t Com2Vector = 0x0B;

struct McrCase {
  bool RaiseLines;
  bool DropLines;
  // The bits are DTR 0x01, RTS 0x02 and OUT2 0x08. OUT2 lets the UART's interrupt through to the
  // 8259, so it is set in an open port even when the lines stay low.
  uint8_t McrOpen;
  uint8_t McrClosed;
  friend std::ostream& operator<<(std::ostream& os, const McrCase& c) {
    return os << "raise " << c.RaiseLines << " drop " << c.DropLines;
  }
};

class ModemControlOnOpenAndClose : public DriverTest,
                                   public ::testing::WithParamInterface<McrCase> {};

TEST_P(ModemControlOnOpenAndClose, McrAndLinesFollow) {
  const McrCase c = GetParam();
  ASSERT_TRUE(ComOpen(1, 2400, 'N', 8, 1, 2048, 2048, c.RaiseLines));
  EXPECT_EQ(Uart(1).Mcr(), c.McrOpen);
  EXPECT_EQ(Wire(1).Dtr(), c.RaiseLines);
  EXPECT_EQ(Wire(1).Rts(), c.RaiseLines);
  ComClose(1, c.DropLines);
  EXPECT_EQ(Uart(1).Mcr(), c.McrClosed);
  // The expected levels come from the MCR value: 0x03 leaves both lines high after the close, 0x00
  // leaves both low.
  EXPECT_EQ(Wire(1).Dtr(), (c.McrClosed & 0x01) != 0);
  EXPECT_EQ(Wire(1).Rts(), (c.McrClosed & 0x02) != 0);
}

// Closing clears OUT2 in each row. Raised lines survive only without DropLines (0x0B becomes
// 0x03); lines that were never raised end at 0x00 either way.
INSTANTIATE_TEST_SUITE_P(Variants, ModemControlOnOpenAndClose,
                         ::testing::Values(McrCase{true, false, 0x0B, 0x03},
                                           McrCase{true, true, 0x0B, 0x00},
                                           McrCase{false, false, 0x08, 0x00},
                                           McrCase{false, true, 0x08, 0x00}));

TEST_F(DriverTest, CloseMasksThePortsLineWhateverItWasBefore) {
  for (uint8_t before : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0xB8}, uint8_t{0x08}}) {
    PortOut(0x21, before);
    OpenDefault(2);
    EXPECT_EQ(Imr() & 0x08, 0) << "the line is open while the port is";
    ComClose(2, true);
    EXPECT_EQ(Imr() & 0x08, 0x08) << "IMR before open: " << int(before);
    // With 0xB8 before, both sides are 0xB0: bit 3 is left out of the comparison and the other
    // seven must match.
    EXPECT_EQ(Imr() & ~0x08 & 0xFF, before & ~0x08 & 0xFF) << "other lines untouched";
  }
}

TEST_F(DriverTest, OpenHooksTheVectorAndCloseGivesItBack) {
  // Read before the open, because the open replaces the vector and the block then keeps the old
  // one for the close.
  const FarProc bios = GetIntVec(Com2Vector);
  OpenDefault(2);
  EXPECT_EQ(GetIntVec(Com2Vector), ComEntryOf(2));
  EXPECT_EQ(Block(2)->SavedVector, bios);
  // 0x0F enables the four 8250 causes: received data, transmitter empty, line status and modem
  // status.
  EXPECT_EQ(Uart(2).Ier(), 0x0F);
  ComClose(2, false);
  EXPECT_EQ(GetIntVec(Com2Vector), bios);
  EXPECT_EQ(Block(2), nullptr);
  EXPECT_EQ(pc::HeapBlocksInUse(), 0u);
}

TEST_F(DriverTest, ReopenGivesAFreshBlockWithEmptyRings) {
  OpenDefault(2);
  Wire(2).Send("xyz");
  Run();
  // Bytes must really be waiting in the old block, or the zero counts after the reopen would prove
  // nothing.
  ASSERT_EQ(Block(2)->RxCount, 3);
  ComClose(2, false);
  OpenDefault(2);
  // The pointer has to be fetched after the second open, because the close gave the first block
  // back to the heap.
  PortBlock* b = Block(2);
  EXPECT_EQ(b->RxCount, 0);
  EXPECT_EQ(b->TxCount, 0);
  EXPECT_EQ(b->RxPut, b->RxBuffer);
  EXPECT_EQ(b->RxTake, b->RxBuffer);
  EXPECT_TRUE(b->TxIdle);
  uint8_t c = 0;
  EXPECT_FALSE(ComGetChar(2, c));
}

TEST_F(DriverTest, OpenAnOpenPortIsRefusedAndChangesNothing) {
  OpenDefault(2);
  PortBlock* first = Block(2);
  const uint32_t heapInUse = pc::HeapBytesInUse();
  M().StartTrace();
  EXPECT_FALSE(ComOpen(2, 9600, 'E', 7, 1, 4096, 4096, false));
  // An empty trace means the refusal is decided before the first port access, so not even the
  // interrupt mask is read.
  EXPECT_TRUE(M().StopTrace().empty());
  EXPECT_EQ(Block(2), first);
  EXPECT_EQ(pc::HeapBytesInUse(), heapInUse);
  EXPECT_EQ(GetIntVec(Com2Vector), ComEntryOf(2));
  ComClose(2, true);
  // Had the refused open hooked the vector again, the driver's own entry would have been saved as
  // the old one, and the close would restore that instead of the BIOS entry.
  EXPECT_EQ(GetIntVec(Com2Vector).Segment, BiosSegment) << "no vector was orphaned";
}

// One set of ComOpen arguments that must fail for the reason in What. The other arguments are
// acceptable, so a row can't pass because of a different check.
struct RefusalCase {
  const char* What;
  int16_t Port;
  char Parity;
  int16_t DataBits;
  int16_t StopBits;
  int16_t RxSize;
  int16_t TxSize;
  uint32_t HeapLimit;  // 0: default heap
  friend std::ostream& operator<<(std::ostream& os, const RefusalCase& c) { return os << c.What; }
};

// The size is rounded up to a multiple of 8 and 8 more are added: 120 gives 128, 128 gives 136,
// and 514 gives 520 + 8 = 528.
constexpr uint32_t Guarded(uint32_t n) { return (n + 7) / 8 * 8 + 8; }  // a heap block's span
constexpr uint32_t BlockSpan = Guarded(sizeof(PortBlock));

class ComOpenRefusal : public DriverTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ComOpenRefusal, LeavesVectorSlotHeapAndUartAsBefore) {
  const RefusalCase c = GetParam();
  // The heap is reset first, so that the MaxAvail snapshot below describes the limited heap.
  if (c.HeapLimit) pc::HeapReset(c.HeapLimit);
  const uint8_t vector = c.Port == 2 ? Com2Vector : Com1Vector;
  const FarProc before = GetIntVec(vector);
  const uint32_t maxAvail = MaxAvail();
  const uint8_t imr = Imr();
  const uint8_t lcr = Uart(1).Lcr();
  EXPECT_FALSE(ComOpen(c.Port, 2400, c.Parity, c.DataBits, c.StopBits, c.RxSize, c.TxSize, true))
      << c.What;
  EXPECT_EQ(GetIntVec(vector), before) << c.What;
  EXPECT_EQ(pc::HeapBlocksInUse(), 0u) << c.What;
  // An open that fails at a later allocation must have returned the earlier ones, or less would be
  // available now.
  EXPECT_EQ(MaxAvail(), maxAvail) << c.What;
  EXPECT_EQ(Imr(), imr) << c.What;
  EXPECT_EQ(Uart(1).Lcr(), lcr) << c.What;
  EXPECT_EQ(Uart(1).Mcr(), 0) << c.What;
  for (int port = 1; port <= 4; ++port) EXPECT_EQ(Block(port), nullptr) << c.What;
}

// The heap limits let the allocations before the named one fit and leave too little for that one.
// For the receive ring, Guarded(120) leaves 128 where a ring of 128 needs 136; for the transmit
// ring, Guarded(56) leaves 64 where 72 are needed.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ComOpenRefusal,
    ::testing::Values(
        RefusalCase{"port 0", 0, 'N', 8, 1, 2048, 2048, 0},
        RefusalCase{"port 5", 5, 'N', 8, 1, 2048, 2048, 0},
        RefusalCase{"receive ring 127", 1, 'N', 8, 1, 127, 64, 0},
        RefusalCase{"transmit ring 63", 1, 'N', 8, 1, 128, 63, 0},
        RefusalCase{"parity n", 1, 'n', 8, 1, 2048, 2048, 0},
        RefusalCase{"9 data bits", 1, 'N', 9, 1, 2048, 2048, 0},
        RefusalCase{"3 stop bits", 1, 'N', 8, 3, 2048, 2048, 0},
        RefusalCase{"no room for the block", 1, 'N', 8, 1, 128, 64, BlockSpan - 8},
        RefusalCase{"no room for the receive ring", 1, 'N', 8, 1, 128, 64, BlockSpan + Guarded(120)},
        RefusalCase{"no room for the transmit ring", 1, 'N', 8, 1, 128, 64,
                    BlockSpan + Guarded(128) + Guarded(56)},
        RefusalCase{"no room for the stack", 1, 'N', 8, 1, 128, 64,
                    BlockSpan + Guarded(128) + Guarded(64) + Guarded(500)}));

TEST_F(DriverTest, SmallestRingsOpen) {
  // These sizes are the lower limits: 127 and 63 are among the refusals above.
  EXPECT_TRUE(ComOpen(1, 2400, 'N', 8, 1, 128, 64, true));
  EXPECT_EQ(Block(1)->RxSize, 128);
  EXPECT_EQ(Block(1)->TxSize, 64);
}

TEST_F(DriverTest, ExactHeapForEverythingOpens) {
  // Beyond the block itself this is 136 + 72 + 528 = 736, with nothing to spare, so it is the
  // counterpart of the rows that run out of heap.
  pc::HeapReset(BlockSpan + Guarded(128) + Guarded(64) + Guarded(514));
  EXPECT_TRUE(ComOpen(1, 2400, 'N', 8, 1, 128, 64, true));
  ComClose(1, true);
  EXPECT_EQ(pc::HeapBlocksInUse(), 0u);
}

TEST_F(DriverTest, CloseOfAPortNotOpenDoesNothing) {
  M().StartTrace();
  ComClose(3, true);
  EXPECT_TRUE(M().StopTrace().empty());
}

// At program end the exit chain closes every open port with DTR and RTS low,
// puts the vectors back, and goes on to the procedures installed before.
bool earlierExitRan = false;
void EarlierExit() { earlierExitRan = true; }

TEST_F(DriverTest, CloseAllAtProgramEndDropsLinesAndPassesTheChainOn) {
  ExitProc = EarlierExit;
  ComDriverInit();  // installed after EarlierExit, as at program start
  // The flag is shared by both exit tests, so each must clear it before Halt or it could see the
  // other's result.
  earlierExitRan = false;
  const FarProc bios1 = GetIntVec(Com1Vector);
  OpenDefault(2);
  OpenDefault(1);
  EXPECT_THROW(Halt(0), testsupport::ProgramEnded);
  EXPECT_TRUE(earlierExitRan);
  for (int port : {1, 2}) {
    EXPECT_EQ(Uart(port).Mcr(), 0x00) << port;
    EXPECT_FALSE(Wire(port).Dtr()) << port;
    EXPECT_FALSE(Wire(port).Rts()) << port;
    EXPECT_EQ(Block(port), nullptr);
  }
  EXPECT_EQ(GetIntVec(Com1Vector), bios1);
  EXPECT_EQ(Imr() & 0x18, 0x18);
  EXPECT_EQ(pc::HeapBlocksInUse(), 0u);
}

TEST_F(DriverTest, CloseAllWithNoPortOpenOnlyPassesTheChainOn) {
  ExitProc = EarlierExit;
  ComDriverInit();
  earlierExitRan = false;
  M().StartTrace();
  EXPECT_THROW(Halt(0), testsupport::ProgramEnded);
  // With no port open, the driver's exit procedure must touch no register, yet still pass control
  // to EarlierExit.
  EXPECT_TRUE(M().StopTrace().empty());
  EXPECT_TRUE(earlierExitRan);
}

}  // namespace
