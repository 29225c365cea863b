/*
 * Resets the machine first, then attaches four fresh wires, and initialises the driver last.
 */
#include "tests/support/serial/DriverFixture.h"

namespace testsupport {

void DriverTest::SetUp() {
  MachineTest::SetUp();
  for (int port = 1; port <= 4; ++port) {
    wires_[port - 1] = pc::TestWire{};
    M().AttachLine(port, &wires_[port - 1]);
  }
  ComDriverInit();
}

}  // namespace testsupport
