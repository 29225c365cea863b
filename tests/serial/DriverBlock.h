#pragma once
// The driver's own control block of a port, for the driver's tests, which
// check the rings and saved state the driver keeps there.
#include <cstdint>

#include "serial/private/PortBlock.h"

namespace serialtest {

inline PortBlock* Block(int port) { return FindPort(static_cast<int16_t>(port)); }

}  // namespace serialtest
