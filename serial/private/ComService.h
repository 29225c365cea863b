#pragma once
// The interrupt side of the driver: one entry per port, the common service
// body, and the transmitter's kick.
//
// The entry of port k serves PortTable slot k. It records the interrupted
// stack position, runs ComService, and, for ports 3 and 4 only, chains into
// the previous handler of the shared vector when that handler is another
// port's entry of this driver (ports 1 and 3 share line 4, ports 2 and 4 line
// 3). The service acknowledges the interrupt only when its own UART raised it,
// so on a shared line exactly one EOI is written per request.
#include <cstdint>

#include "platform/Cpu.h"
#include "serial/private/PortBlock.h"

// Code segment of the driver's interrupt entries.
inline constexpr uint16_t DriverCodeSegment = 0x1A2B;

void ComEntry1();
void ComEntry2();
void ComEntry3();
void ComEntry4();

// The far address of port k's entry (k = 1..4).
FarProc ComEntryOf(int port);

void ComService(PortBlock* block);
void ComKick(PortBlock* block);  // only while TxCount > 0
void ComTxWrite(PortBlock* block, uint8_t b);
void ComChain(PortBlock* block);
