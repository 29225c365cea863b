#pragma once
// A powered-on PC with a test wire on each COM port and the serial driver
// initialised, for tests of the driver and of what builds on it. It sees the
// driver only through serial/Com.h; the driver's own tests reach its port
// blocks through tests/serial/DriverBlock.h.
#include <cstdint>

#include "platform/backends/TestWire.h"
#include "serial/Com.h"
#include "tests/support/MachineFixture.h"

namespace testsupport {

class DriverTest : public MachineTest {
 protected:
  void SetUp() override;

  pc::TestWire& Wire(int port) { return wires_[port - 1]; }
  pc::Uart8250& Uart(int port) { return M().Com(port); }
  uint8_t Imr() { return M().Pic().Imr(); }
  // Opens a port as the terminal does: 2400 N 8 1, 2048-byte rings, lines raised.
  void OpenDefault(int16_t port) {
    ASSERT_TRUE(ComOpen(port, 2400, 'N', 8, 1, 2048, 2048, true));
  }
  // Lets the emulated hardware run for a number of boundaries.
  void Run(int boundaries = 64) {
    for (int i = 0; i < boundaries; ++i) M().Boundary();
  }

 private:
  pc::TestWire wires_[4];
};

}  // namespace testsupport
