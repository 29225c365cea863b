/*
 * Drives a bare Pic8259 with no machine behind it: requests are set as a bit mask, commands go
 * through the two ports, and the outcome is read from PendingLine and Isr.
 */
#include "platform/Pic8259.h"

#include <gtest/gtest.h>

namespace {

using pc::Pic8259;

TEST(Pic8259, MaskedLineIsNotDelivered) {
  Pic8259 pic;
  pic.Write(pc::PicMaskPort, 0xFF);
  pic.SetRequestLines(0x10);
  EXPECT_EQ(pic.PendingLine(), -1);
  pic.Write(pc::PicMaskPort, 0xEF);
  EXPECT_EQ(pic.PendingLine(), 4);
}

TEST(Pic8259, InServiceLineBlocksItselfAndLowerUntilEoi) {
  Pic8259 pic;
  pic.Write(pc::PicMaskPort, 0x00);
  pic.SetRequestLines(0x18);  // lines 3 and 4
  ASSERT_EQ(pic.PendingLine(), 3);
  pic.Acknowledge(3);
  EXPECT_EQ(pic.PendingLine(), -1) << "line 4 has lower priority than line 3 in service";
  pic.Write(pc::PicCommandPort, 0x20);
  EXPECT_EQ(pic.Isr(), 0);
  EXPECT_EQ(pic.PendingLine(), 3) << "a line still requesting is pending again after EOI";
}

TEST(Pic8259, HigherPriorityLineInterruptsLowerInService) {
  Pic8259 pic;
  pic.Write(pc::PicMaskPort, 0x00);
  pic.SetRequestLines(0x10);
  pic.Acknowledge(4);
  pic.SetRequestLines(0x18);
  EXPECT_EQ(pic.PendingLine(), 3);
  pic.Acknowledge(3);
  pic.Write(pc::PicCommandPort, 0x20);  // ends the highest in service: line 3
  EXPECT_EQ(pic.Isr(), 0x10);
}

TEST(Pic8259, Ocw3SelectsRegisterReadAtCommandPort) {
  Pic8259 pic;
  pic.SetRequestLines(0x08);
  pic.Acknowledge(4);
  pic.Write(pc::PicCommandPort, 0x0B);
  EXPECT_EQ(pic.Read(pc::PicCommandPort), 0x10);
  pic.Write(pc::PicCommandPort, 0x0A);
  EXPECT_EQ(pic.Read(pc::PicCommandPort), 0x08);
}

}  // namespace
