// Line parameters as the UART receives them: divisor, line control, and the
// exact register sequence with the port's line masked meanwhile.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "tests/serial/DriverBlock.h"
#include "tests/support/serial/DriverFixture.h"

namespace {

using serialtest::Block;
using testsupport::DriverTest;

// Calls ComSetLine with good and bad parameters and compares what reaches the UART. Accepted
// settings are read back from the divisor and line control registers and also from the wire, which
// shows what the line really runs at. Refused calls must leave an empty I/O trace and the settings
// made by the open. One test compares the recorded accesses in order, and the last one changes the
// speed while received bytes are waiting.
struct LineCase {
  uint16_t Baud;
  char Parity;
  int16_t DataBits;
  int16_t StopBits;
  // The divisor is 115200 / Baud with the fraction dropped: 300 gives 384, and 110 gives 1047 from
  // 1047.27.
  uint16_t Divisor;
  // Bits 0 and 1 hold the data bits less 5, 0x04 means two stop bits, and parity is 0x08 odd, 0x18
  // even, 0x28 mark or 0x38 space. For 7 bits, mark, 2 stop bits: 0x02 + 0x04 + 0x28 = 0x2E.
  uint8_t LineControl;
  friend std::ostream& operator<<(std::ostream& os, const LineCase& c) {
    return os << c.Baud << ',' << c.Parity << ',' << c.DataBits << ',' << c.StopBits;
  }
};

class ComSetLineValues : public DriverTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ComSetLineValues, WritesDivisorAndLineControl) {
  const LineCase c = GetParam();
  OpenDefault(2);
  ASSERT_TRUE(ComSetLine(2, c.Baud, c.Parity, c.DataBits, c.StopBits));
  EXPECT_EQ(Uart(2).Divisor(), c.Divisor);
  EXPECT_EQ(Uart(2).Lcr(), c.LineControl);
  EXPECT_EQ(Wire(2).Settings(), (pc::LineSettings{c.Divisor, c.LineControl}));
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ComSetLineValues,
    ::testing::Values(LineCase{2400, 'E', 7, 1, 48, 0x1A}, LineCase{9600, 'N', 8, 1, 12, 0x03},
                      LineCase{1200, 'N', 8, 1, 96, 0x03}, LineCase{19200, 'E', 7, 1, 6, 0x1A},
                      LineCase{300, 'N', 8, 1, 384, 0x03}, LineCase{110, 'N', 8, 1, 1047, 0x03},
                      LineCase{1, 'N', 8, 1, 0xC200, 0x03},  // 115200: only the low 16 bits
                      LineCase{2400, 'M', 7, 2, 48, 0x2E}, LineCase{2400, 'O', 8, 1, 48, 0x0B},
                      LineCase{2400, 'S', 5, 1, 48, 0x38}, LineCase{2400, 'N', 6, 2, 48, 0x05}));

struct RefusedCase {
  const char* What;
  uint16_t Baud;
  char Parity;
  int16_t DataBits;
  int16_t StopBits;
  friend std::ostream& operator<<(std::ostream& os, const RefusedCase& c) { return os << c.What; }
};

class ComSetLineRefused : public DriverTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ComSetLineRefused, AnswersFalseAndTouchesNothing) {
  const RefusedCase c = GetParam();
  OpenDefault(2);
  // Taken after the open, so it holds the open's divisor, which the refused call must leave in
  // place.
  const uint16_t divisor = Uart(2).Divisor();
  M().StartTrace();
  EXPECT_FALSE(ComSetLine(2, c.Baud, c.Parity, c.DataBits, c.StopBits)) << c.What;
  EXPECT_TRUE(M().StopTrace().empty()) << c.What << ": no register may be touched";
  EXPECT_EQ(Uart(2).Divisor(), divisor);
  EXPECT_EQ(Uart(2).Lcr(), 0x03);
}

// The numbers lie just outside the accepted ranges, 5 to 8 data bits and 1 or 2 stop bits. Parity
// letters count only in upper case.
INSTANTIATE_TEST_SUITE_P(
    BadParameters, ComSetLineRefused,
    ::testing::Values(RefusedCase{"lower-case parity", 2400, 'n', 8, 1},
                      RefusedCase{"unknown parity", 2400, 'X', 8, 1},
                      RefusedCase{"9 data bits", 2400, 'N', 9, 1},
                      RefusedCase{"4 data bits", 2400, 'N', 4, 1},
                      RefusedCase{"3 stop bits", 2400, 'N', 8, 3},
                      RefusedCase{"0 stop bits", 2400, 'N', 8, 0},
                      RefusedCase{"baud 0 would divide by zero", 0, 'N', 8, 1}));

TEST_F(DriverTest, SetLineOnClosedPortAnswersFalse) {
  M().StartTrace();
  EXPECT_FALSE(ComSetLine(1, 2400, 'N', 8, 1));
  EXPECT_TRUE(M().StopTrace().empty());
}

TEST_F(DriverTest, SetLineProgramsTheUartWithItsLineMasked) {
  OpenDefault(1);
  Run();  // nothing left pending from the open
  const uint8_t imrBefore = Imr();
  ASSERT_EQ(imrBefore & 0x10, 0) << "line 4 is open after ComOpen";
  M().StartTrace();
  ASSERT_TRUE(ComSetLine(1, 9600, 'E', 7, 1));
  std::vector<pc::IoAccess> trace = M().StopTrace();
  const uint8_t masked = static_cast<uint8_t>(imrBefore | 0x10);
  // The order matters. Interrupts are turned off at 0x3F9 while it is still the IER, because
  // writing 0x80 to 0x3FB turns 0x3F8 and 0x3F9 into the divisor bytes: 115200 / 9600 = 12, so 12
  // and 0. Writing 0x1A sets 7 bits and even parity and switches the two ports back, and only then
  // can 0x0F reach the IER. The mask is restored last.
  const std::vector<pc::IoAccess> expected = {
      {false, 0x21, imrBefore}, {true, 0x21, masked},  {true, 0x3F9, 0x00}, {true, 0x3F9, 0x00},
      {true, 0x3FB, 0x80},      {true, 0x3F8, 12},     {true, 0x3F9, 0x00}, {true, 0x3FB, 0x1A},
      {true, 0x3FC, 0x0B},      {true, 0x3F9, 0x0F},   {true, 0x3F9, 0x0F}, {false, 0x21, masked},
      {true, 0x21, imrBefore},
  };
  // The THRE interrupt that the IER write raises is served once interrupts are
  // enabled again; what the program itself wrote comes first.
  ASSERT_GE(trace.size(), expected.size());
  trace.resize(expected.size());
  EXPECT_EQ(trace, expected);
  // The saved field ends up with the masked value, although the 8259 itself is back at imrBefore.
  EXPECT_EQ(Block(1)->SavedPicMask, masked);
}

TEST_F(DriverTest, SetLineKeepsBytesFlowingThroughTheRings) {
  OpenDefault(2);
  Wire(2).Send("ab");
  Run();
  // "ab" is still in the receive ring at this point, so the final "abc" shows that the change
  // neither empties the ring nor disturbs its order.
  ASSERT_TRUE(ComSetLine(2, 19200, 'N', 8, 1));
  Wire(2).Send("c");
  Run();
  std::string got;
  uint8_t b = 0;
  while (ComGetChar(2, b)) got.push_back(static_cast<char>(b));
  EXPECT_EQ(got, "abc");
}

}  // namespace
