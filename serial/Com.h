#pragma once
// The serial port driver's public operations: open, configure and close a
// port, move bytes through its rings, read its modem lines.
//
// Ports are numbered 1 to 4. An operation on a port that is not open answers
// false, 0 or nothing and has no other effect. The interrupt side and the
// port block are the driver's own (serial/private/); code outside the driver
// learns what a port still holds through ComPending.
#include <cstdint>

// Hardware of COM3 and COM4, static driver settings kept in this order.
extern uint16_t Com3Base;
extern uint16_t Com4Base;
extern uint8_t Com3Mask;
extern uint8_t Com4Mask;
extern uint8_t Com3Vector;
extern uint8_t Com4Vector;

// Runs once at program start: empties every slot and installs ComCloseAll at
// the head of the exit chain.
void ComDriverInit();

bool ComOpen(int16_t port, uint16_t baud, char parity, int16_t dataBits, int16_t stopBits,
             int16_t rxSize, int16_t txSize, bool raiseLines);
bool ComSetLine(int16_t port, uint16_t baud, char parity, int16_t dataBits, int16_t stopBits);
void ComClose(int16_t port, bool dropLines);
void ComCloseAll();

bool ComGetChar(int16_t port, uint8_t& b);
bool ComPutChar(int16_t port, uint8_t b);
int16_t ComPutBlock(int16_t port, const uint8_t* data, int16_t n);
// The port's modem status as the 8250's MSR holds it: the line bits as they
// stand, and the change bits gathered since the last call (then cleared).
uint8_t ComModemStatus(int16_t port);
inline constexpr uint8_t MsrDeltaCts = 0x01;
inline constexpr uint8_t MsrDeltaDsr = 0x02;
inline constexpr uint8_t MsrTrailingEdgeRi = 0x04;
inline constexpr uint8_t MsrDeltaDcd = 0x08;
inline constexpr uint8_t MsrCts = 0x10;
inline constexpr uint8_t MsrDsr = 0x20;
inline constexpr uint8_t MsrRi = 0x40;
inline constexpr uint8_t MsrDcd = 0x80;
inline constexpr uint8_t MsrChangeBits = 0x0F;
inline constexpr uint8_t MsrLineBits = 0xF0;

// What an open port still holds, for a caller that waits for it to drain or
// fill: bytes received and not yet taken, bytes queued to send, and whether
// the last byte handed to the UART is still on its way (no transmitter-empty
// interrupt since). All zero for a port that is not open. Changes nothing
// and leaves the interrupt flag alone, so a line's pump may ask too; each
// value is current, the three are not one snapshot.
struct ComBacklog {
  int16_t Received = 0;
  int16_t Queued = 0;
  bool Sending = false;
};
ComBacklog ComPending(int16_t port);
