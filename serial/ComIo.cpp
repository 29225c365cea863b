// Byte-level operations of the foreground: take received bytes, queue bytes to
// send, collect the modem status.
#include "platform/Cpu.h"
#include "serial/Com.h"
#include "serial/private/ComService.h"
#include "serial/private/PortBlock.h"
#include "serial/private/UartPorts.h"

PortBlock* PortTable[PortTableSlots] = {};

bool ComGetChar(int16_t port, uint8_t& b) {
  PortBlock* block = FindPort(port);
  if (block == nullptr) return false;
  if (block->RxCount <= 0) {
    b = 0xFF;
    return false;
  }
  b = *block->RxTake;  // read before the count goes down
  DisableInterrupts();
  block->RxCount = static_cast<int16_t>(block->RxCount - 1);
  EnableInterrupts();
  if (++block->RxTake == block->RxEnd) block->RxTake = block->RxBuffer;
  return true;
}

bool ComPutChar(int16_t port, uint8_t b) {
  PortBlock* block = FindPort(port);
  if (block == nullptr) return false;
  bool queued = false;
  if (block->TxCount < block->TxSize) {
    *block->TxPut = b;  // written before it is counted
    DisableInterrupts();
    block->TxCount = static_cast<int16_t>(block->TxCount + 1);
    EnableInterrupts();
    if (++block->TxPut == block->TxEnd) block->TxPut = block->TxBuffer;
    queued = true;
  }
  // Test and kick in one stretch, so the service cannot write the THR between.
  DisableInterrupts();
  if (block->TxIdle && block->TxCount > 0) ComKick(block);
  EnableInterrupts();
  return queued;
}

int16_t ComPutBlock(int16_t port, const uint8_t* data, int16_t n) {
  if (n < 1) return -1;
  int16_t i = 0;
  do {
    if (!ComPutChar(port, data[i])) break;
    ++i;
  } while (i != n);
  return i;
}

ComBacklog ComPending(int16_t port) {
  const PortBlock* block = FindPort(port);
  if (block == nullptr) return {};
  return {.Received = block->RxCount, .Queued = block->TxCount, .Sending = !block->TxIdle};
}

uint8_t ComModemStatus(int16_t port) {
  PortBlock* block = FindPort(port);
  if (block == nullptr) return 0;
  DisableInterrupts();
  const uint8_t v = block->ModemStatus;
  block->ModemStatus = static_cast<uint8_t>(v & MsrLineBits);
  EnableInterrupts();
  return v;
}
