#include "serial/private/ComService.h"

#include "platform/IoPorts.h"
#include "serial/private/UartPorts.h"

namespace {

// True while an entry's service runs. A request that reaches an entry that is
// already active (possible only on a shared line, after the sibling's service
// has acknowledged and enabled interrupts) leaves the work to the activation
// in progress: its loop reads the IIR until nothing is pending, and its EOI
// ends the nested acknowledge too. So the private stack and SavedStack are
// never used twice at once.
bool entryActive[4] = {};

template <int Port>
void ComEntry() {
  PortBlock* block = PortTable[Port - 1];
  if (block == nullptr || entryActive[Port - 1]) return;
  entryActive[Port - 1] = true;
  int marker = 0;
  block->SavedStack = &marker;  // the service runs on the host's stack
  ComService(block);
  block->SavedStack = nullptr;
  entryActive[Port - 1] = false;
  if constexpr (Port == 3 || Port == 4) {
    if (block->SavedVector.Segment == DriverCodeSegment) ComChain(block);
  }
}

}  // namespace

void ComEntry1() { ComEntry<1>(); }
void ComEntry2() { ComEntry<2>(); }
void ComEntry3() { ComEntry<3>(); }
void ComEntry4() { ComEntry<4>(); }

FarProc ComEntryOf(int port) {
  static constexpr InterruptProc entries[4] = {ComEntry1, ComEntry2, ComEntry3, ComEntry4};
  return FarProc{entries[port - 1], DriverCodeSegment, static_cast<uint16_t>(0x0100 + 0x40 * port)};
}

void ComChain(PortBlock* block) { block->SavedVector.Proc(); }

void ComTxWrite(PortBlock* block, uint8_t b) {
  block->TxIdle = false;
  PortOut(block->BaseAddress + uart::Data, b);
}

void ComKick(PortBlock* block) {
  const uint8_t b = *block->TxTake;
  ComTxWrite(block, b);
  block->TxCount = static_cast<int16_t>(block->TxCount - 1);
  if (++block->TxTake == block->TxEnd) block->TxTake = block->TxBuffer;
}

namespace {

void StoreReceived(PortBlock* block, uint8_t b) {
  if (block->RxCount >= block->RxSize) return;  // ring full: the byte is dropped
  *block->RxPut = b;
  block->RxCount = static_cast<int16_t>(block->RxCount + 1);
  if (++block->RxPut == block->RxEnd) block->RxPut = block->RxBuffer;
}

void ServeCause(PortBlock* block, uint8_t id) {
  const uint16_t base = block->BaseAddress;
  switch (id & uart::IirCauseMask) {
    case uart::IirModemStatus:
      block->ModemStatus = PortIn(base + uart::ModemStatus);
      break;
    case uart::IirTransmitterEmpty:
      block->TxIdle = true;
      if (block->TxCount != 0) ComKick(block);
      break;
    case uart::IirReceivedData:
      StoreReceived(block, PortIn(base + uart::Data));
      break;
    case uart::IirLineStatus:
      (void)PortIn(base + uart::LineStatus);  // ends the cause; errors are not kept
      break;
  }
}

}  // namespace

void ComService(PortBlock* block) {
  const uint16_t base = block->BaseAddress;
  uint8_t id = PortIn(base + uart::InterruptId);
  if (id & uart::IirNonePending) return;  // not ours: no end of interrupt
  EnableInterrupts();
  do {
    ServeCause(block, id);
    id = PortIn(base + uart::InterruptId);
  } while (!(id & uart::IirNonePending));
  DisableInterrupts();
  PortOut(pic::Command, pic::EndOfInterrupt);
}
