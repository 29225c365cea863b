// Interrupt delivery at platform boundaries.
#include "platform/Machine.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/Cpu.h"
#include "platform/IoPorts.h"
#include "platform/backends/TestWire.h"
#include "tests/support/MachineFixture.h"

namespace {

std::vector<int> events;
bool flagInHandler = true;

void Com2Handler() {
  flagInHandler = InterruptsEnabled();
  events.push_back(3);
  (void)PortIn(0x2FA);  // ends the THRE cause
  PortOut(0x20, 0x20);
}

void Com1HandlerThatEnables() {
  events.push_back(4);
  (void)PortIn(0x3FA);
  EnableInterrupts();  // line 3 may now interrupt line 4's handler
  PortOut(0x2F9, 0x02);
  (void)PortIn(0x3FD);  // a boundary: line 3's request is delivered here
  events.push_back(40);
  DisableInterrupts();
  PortOut(0x20, 0x20);
}

class DeliveryTest : public testsupport::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    events.clear();
    flagInHandler = true;
  }
};

TEST_F(DeliveryTest, HandlerRunsWithTheFlagClearedAndTheFlagComesBack) {
  SetIntVec(0x0B, FarProc{Com2Handler, 0x2000, 0});
  PortOut(0x21, 0x00);
  PortOut(0x2FC, 0x08);
  DisableInterrupts();
  PortOut(0x2F9, 0x02);  // THRE cause at once
  M().Boundary();
  EXPECT_TRUE(events.empty()) << "nothing is delivered while IF is clear";
  EnableInterrupts();
  EXPECT_EQ(events, std::vector<int>({3}));
  EXPECT_FALSE(flagInHandler);
  EXPECT_TRUE(InterruptsEnabled());
  EXPECT_EQ(M().Pic().Isr(), 0);
}

TEST_F(DeliveryTest, HigherPriorityLineNestsInsideAHandlerThatEnables) {
  SetIntVec(0x0B, FarProc{Com2Handler, 0x2000, 0});
  SetIntVec(0x0C, FarProc{Com1HandlerThatEnables, 0x2000, 0x10});
  PortOut(0x21, 0x00);
  PortOut(0x2FC, 0x08);
  PortOut(0x3FC, 0x08);
  PortOut(0x3F9, 0x02);
  M().Boundary();
  EXPECT_EQ(events, std::vector<int>({4, 3, 40}));
}

TEST_F(DeliveryTest, UnclaimedRequestIsMaskedByTheBiosHandler) {
  PortOut(0x21, 0x00);
  PortOut(0x2FC, 0x08);
  PortOut(0x2F9, 0x02);
  M().Boundary();
  EXPECT_EQ(M().Pic().Imr() & 0x08, 0x08);
  EXPECT_EQ(M().Pic().Isr(), 0);
  EXPECT_EQ(M().Delivered(3), 1u);
}

}  // namespace
