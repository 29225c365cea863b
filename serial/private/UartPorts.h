#pragma once
// The register offsets, bits and controller ports the driver programs, by
// name. The values are those of the 8250 and the master 8259 on a PC.
#include <cstdint>

namespace uart {
inline constexpr uint16_t Data = 0;             // RBR / THR; divisor low with DLAB
inline constexpr uint16_t InterruptEnable = 1;  // IER; divisor high with DLAB
inline constexpr uint16_t InterruptId = 2;      // IIR
inline constexpr uint16_t LineControl = 3;
inline constexpr uint16_t ModemControl = 4;
inline constexpr uint16_t LineStatus = 5;
inline constexpr uint16_t ModemStatus = 6;

inline constexpr uint8_t IirNonePending = 0x01;
inline constexpr uint8_t IirCauseMask = 0x06;
inline constexpr uint8_t IirModemStatus = 0x00;
inline constexpr uint8_t IirTransmitterEmpty = 0x02;
inline constexpr uint8_t IirReceivedData = 0x04;
inline constexpr uint8_t IirLineStatus = 0x06;

inline constexpr uint8_t LcrDivisorLatch = 0x80;
inline constexpr uint8_t McrDtrRts = 0x03;
inline constexpr uint8_t McrOut2 = 0x08;
inline constexpr uint8_t McrAllLow = 0x00;
inline constexpr uint8_t IerAllCauses = 0x0F;  // received data, THRE, line and modem status
inline constexpr uint8_t IerNone = 0x00;

// The MSR bits are public, beside ComModemStatus (serial/Com.h).
}  // namespace uart

namespace pic {
inline constexpr uint16_t Command = 0x20;
inline constexpr uint16_t Mask = 0x21;
inline constexpr uint8_t EndOfInterrupt = 0x20;
}  // namespace pic
