// Bringing a port into service and out again: ComOpen, ComSetLine, ComClose,
// ComCloseAll and the driver's initialisation.
//
// ComOpen compares every allocation with the largest free heap block first, so
// a shortage is a false result, never a failed allocation; on every failure
// it frees what it took and leaves the vector and the UART as they were.
#include <new>

#include "platform/Cpu.h"
#include "platform/dos/Heap.h"
#include "platform/IoPorts.h"
#include "platform/dos/RunTime.h"
#include "serial/Com.h"
#include "serial/private/ComService.h"
#include "serial/private/PortBlock.h"
#include "serial/private/UartPorts.h"

// ComOpen copies these settings into the port block, so a change affects only later opens.
uint16_t Com3Base = 0x03E8;
uint16_t Com4Base = 0x02E8;
// Each mask is the port's bit in the interrupt controller's mask register and belongs with its
// vector: 0x10 is bit 4, IRQ 4, which arrives at vector 8 + 4 = 0x0C.
uint8_t Com3Mask = 0x10;
uint8_t Com4Mask = 0x08;
uint8_t Com3Vector = 0x0C;
uint8_t Com4Vector = 0x0B;

namespace {

constexpr int16_t MinRxSize = 128;
constexpr int16_t MinTxSize = 64;
constexpr uint32_t DivisorClock = 115200;

ExitProcedure savedExitProc = nullptr;

struct PortHardware {
  uint16_t Base;
  uint8_t Mask;
  uint8_t Vector;
};

PortHardware HardwareOf(int16_t port) {
  switch (port) {
    case 1: return {0x03F8, 0x10, 0x0C};
    case 2: return {0x02F8, 0x08, 0x0B};
    case 3: return {Com3Base, Com3Mask, Com3Vector};
    default: return {Com4Base, Com4Mask, Com4Vector};
  }
}

// The line control value, or false when a parameter is not accepted.
bool LineControlValue(char parity, int16_t dataBits, int16_t stopBits, uint8_t& value) {
  uint8_t parityBits = 0;
  switch (parity) {
    case 'N': parityBits = 0x00; break;
    case 'O': parityBits = 0x08; break;
    case 'E': parityBits = 0x18; break;
    case 'M': parityBits = 0x28; break;
    case 'S': parityBits = 0x38; break;
    default: return false;
  }
  if (dataBits < 5 || dataBits > 8) return false;
  if (stopBits != 1 && stopBits != 2) return false;
  // 8 data bits, no parity and 1 stop bit give 0x03; 7 data bits, even parity and 2 stop bits give
  // 0x18 | 0x02 | 0x04 = 0x1E.
  value = static_cast<uint8_t>(parityBits | (dataBits - 5) | (stopBits == 2 ? 0x04 : 0x00));
  return true;
}

void FreeBlock(PortBlock* block) { FreeMem(block, sizeof(PortBlock)); }

}  // namespace

bool ComSetLine(int16_t port, uint16_t baud, char parity, int16_t dataBits, int16_t stopBits) {
  PortBlock* block = FindPort(port);
  if (block == nullptr) return false;
  // Baud 0 would divide by zero; a damaged settings file can carry it.
  if (baud == 0) return false;
  // 9600 baud gives 12. The largest 16-bit baud, 65535, still gives 1, so the divisor is never 0.
  const uint32_t divisor = DivisorClock / baud;
  uint8_t lineControl = 0;
  if (!LineControlValue(parity, dataBits, stopBits, lineControl)) return false;

  const uint16_t base = block->BaseAddress;
  // Both parameter checks come before this point, so a refused call leaves the UART untouched.
  // Interrupts stay off to the end because the service must not run while the registers are half
  // set.
  DisableInterrupts();
  const uint8_t m = PortIn(pic::Mask);
  PortOut(pic::Mask, static_cast<uint8_t>(m | block->IrqMask));
  PortOut(base + uart::InterruptEnable, uart::IerNone);
  PortOut(base + uart::InterruptEnable, uart::IerNone);
  // While the latch bit is set, the data and interrupt enable addresses reach the two divisor
  // bytes instead; writing lineControl, at most 0x3F, switches them back.
  PortOut(base + uart::LineControl, uart::LcrDivisorLatch);
  PortOut(base + uart::Data, static_cast<uint8_t>(divisor & 0xFF));
  PortOut(base + uart::InterruptEnable, static_cast<uint8_t>((divisor >> 8) & 0xFF));
  PortOut(base + uart::LineControl, lineControl);
  PortOut(base + uart::ModemControl, block->ModemControl);
  PortOut(base + uart::InterruptEnable, block->IntEnable);
  PortOut(base + uart::InterruptEnable, block->IntEnable);
  // Read back while this port's bit is still set: the next line clears the bit to let the
  // interrupt through, and ComClose takes it from the saved value to mask the line again.
  block->SavedPicMask = PortIn(pic::Mask);
  PortOut(pic::Mask, static_cast<uint8_t>(block->SavedPicMask & ~block->IrqMask));
  EnableInterrupts();
  return true;
}

bool ComOpen(int16_t port, uint16_t baud, char parity, int16_t dataBits, int16_t stopBits,
             int16_t rxSize, int16_t txSize, bool raiseLines) {
  if (port < 1 || port > 4) return false;
  // A second open of an open port would orphan its vector and its blocks.
  if (FindPort(port) != nullptr) return false;

  if (MaxAvail() < sizeof(PortBlock)) return false;
  auto* block = new (GetMem(sizeof(PortBlock))) PortBlock{};
  const PortHardware hw = HardwareOf(port);
  block->BaseAddress = hw.Base;
  block->IrqMask = hw.Mask;
  block->VectorNumber = hw.Vector;

  if (rxSize < MinRxSize || txSize < MinTxSize) {
    FreeBlock(block);
    return false;
  }
  // The minimum size check has ruled out negative values, so the cast is exact. The free heap is
  // measured afresh after each allocation, since the one before has reduced it.
  if (static_cast<uint32_t>(rxSize) > MaxAvail()) {
    FreeBlock(block);
    return false;
  }
  block->RxBuffer = static_cast<uint8_t*>(GetMem(static_cast<uint32_t>(rxSize)));
  if (static_cast<uint32_t>(txSize) > MaxAvail()) {
    FreeMem(block->RxBuffer, static_cast<uint32_t>(rxSize));
    FreeBlock(block);
    return false;
  }
  block->TxBuffer = static_cast<uint8_t*>(GetMem(static_cast<uint32_t>(txSize)));
  if (MaxAvail() < PrivateStackSize) {
    FreeMem(block->TxBuffer, static_cast<uint32_t>(txSize));
    FreeMem(block->RxBuffer, static_cast<uint32_t>(rxSize));
    FreeBlock(block);
    return false;
  }
  // The stack grows downwards, so the block keeps the address just past its end; freeing it needs
  // PrivateStackSize subtracted again.
  block->StackTop = static_cast<uint8_t*>(GetMem(PrivateStackSize)) + PrivateStackSize;

  block->RxSize = rxSize;
  block->TxSize = txSize;
  block->ModemControl = static_cast<uint8_t>(uart::McrOut2 | (raiseLines ? uart::McrDtrRts : 0));
  // Idle from the start, so the first ComPutChar kicks the transmitter.
  block->TxIdle = true;
  block->RxCount = 0;
  // Equal put and take pointers can mean an empty or a full ring; the counts tell which. RxEnd and
  // TxEnd lie one past the last byte, where a pointer wraps to the start.
  block->RxPut = block->RxTake = block->RxBuffer;
  block->RxEnd = block->RxBuffer + rxSize;
  block->TxCount = 0;
  block->TxPut = block->TxTake = block->TxBuffer;
  block->TxEnd = block->TxBuffer + txSize;
  block->IntEnable = uart::IerAllCauses;

  // The slot is filled first because ComSetLine finds the block through the table, and the vector
  // is set before ComSetLine lets the port's interrupt through.
  PortTable[port - 1] = block;
  block->SavedVector = GetIntVec(block->VectorNumber);
  SetIntVec(block->VectorNumber, ComEntryOf(port));

  if (!ComSetLine(port, baud, parity, dataBits, stopBits)) {
    SetIntVec(block->VectorNumber, block->SavedVector);
    FreeMem(block->TxBuffer, static_cast<uint32_t>(txSize));
    FreeMem(block->RxBuffer, static_cast<uint32_t>(rxSize));
    FreeMem(block->StackTop - PrivateStackSize, PrivateStackSize);
    FreeBlock(block);
    PortTable[port - 1] = nullptr;
    return false;
  }

  const uint16_t base = block->BaseAddress;
  (void)PortIn(base + uart::LineStatus);
  // Gives ComModemStatus the state of the lines before any of them has changed.
  block->ModemStatus = PortIn(base + uart::ModemStatus);
  (void)PortIn(base + uart::Data);
  (void)PortIn(base + uart::InterruptId);
  return true;
}

void ComClose(int16_t port, bool dropLines) {
  PortBlock* block = FindPort(port);
  if (block == nullptr) return;
  const uint16_t base = block->BaseAddress;
  // The service must not run while its rings and stack are being freed and its vector handed back.
  DisableInterrupts();
  // Without dropLines, DTR and RTS stay as ComOpen set them; OUT2 goes low either way.
  PortOut(base + uart::ModemControl,
          dropLines ? uart::McrAllLow : static_cast<uint8_t>(block->ModemControl & uart::McrDtrRts));
  const uint8_t m = PortIn(pic::Mask);
  block->SavedPicMask = static_cast<uint8_t>(block->SavedPicMask & block->IrqMask);
  PortOut(pic::Mask, static_cast<uint8_t>(m | block->SavedPicMask));
  FreeMem(block->RxBuffer, static_cast<uint32_t>(block->RxSize));
  FreeMem(block->TxBuffer, static_cast<uint32_t>(block->TxSize));
  FreeMem(block->StackTop - PrivateStackSize, PrivateStackSize);
  SetIntVec(block->VectorNumber, block->SavedVector);
  EnableInterrupts();
  FreeBlock(block);
  PortTable[(port & 0x0F) - 1] = nullptr;
}

void ComCloseAll() {
  // Puts the earlier exit procedure back first, so the exit chain goes on to it after the ports
  // are closed.
  ExitProc = savedExitProc;
  for (int16_t slot = 1; slot <= PortTableSlots; ++slot) {
    if (PortTable[slot - 1] != nullptr) ComClose(slot, true);
  }
}

void ComDriverInit() {
  // Must run only once: a second call would save ComCloseAll as its own successor in the chain,
  // and emptying the table would lose the blocks of open ports.
  savedExitProc = ExitProc;
  ExitProc = ComCloseAll;
  for (auto& slot : PortTable) slot = nullptr;
}
