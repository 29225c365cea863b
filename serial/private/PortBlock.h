#pragma once
// The driver's control block of one open port, and the table that finds it.
//
// A PortBlock lives on the heap from ComOpen to ComClose. The receive and
// transmit rings are plain byte blocks; a ring of size S holds S bytes, and
// fullness is judged by the count, never by comparing positions. RxPut and
// TxTake belong to the interrupt side, RxTake and TxPut to the foreground;
// the counts, TxIdle and ModemStatus are shared, and the foreground changes
// them only with interrupts disabled.
#include <cstdint>

#include "platform/Cpu.h"

inline constexpr int PortTableSlots = 15;
inline constexpr uint16_t PrivateStackSize = 514;

struct PortBlock {
  FarProc SavedVector;    // the vector's handler before ComOpen took it
  uint16_t BaseAddress;   // I/O address of the UART's first register
  uint8_t VectorNumber;   // interrupt vector of the port's line
  uint8_t IrqMask;        // the line's bit in the 8259's mask register
  uint8_t SavedPicMask;   // mask register as read at the end of ComSetLine
  uint8_t ModemStatus;    // MSR as last read, change bits until collected
  uint8_t ModemControl;   // MCR value: OUT2, plus DTR and RTS when raised
  uint8_t IntEnable;      // IER value
  bool TxIdle;            // the next byte must be handed to the UART by ComPutChar
  uint8_t* RxBuffer;
  int16_t RxSize;
  int16_t RxCount;
  uint8_t* RxPut;
  uint8_t* RxTake;
  uint8_t* RxEnd;
  uint8_t* TxBuffer;
  int16_t TxSize;
  int16_t TxCount;
  uint8_t* TxPut;
  uint8_t* TxTake;
  uint8_t* TxEnd;
  void* SavedStack;       // the interrupted code's stack while the service runs
  uint8_t* StackTop;      // top of the 514-byte private interrupt stack
};

// Slots for port numbers 1 to 15; a port is open when its slot holds a block.
extern PortBlock* PortTable[PortTableSlots];

// The block of a port, found by the low four bits of its number, or nullptr.
inline PortBlock* FindPort(int16_t port) {
  const int slot = port & 0x0F;
  return slot == 0 ? nullptr : PortTable[slot - 1];
}
