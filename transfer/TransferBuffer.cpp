/*
 * Sizes, takes and frees the heap block for a transfer's data.
 */
#include "transfer/TransferBuffer.h"

#include "platform/dos/Heap.h"

uint16_t TransferBufferSize() {
  // With 5000 bytes free, 8192 down to 5120 fail and 4096 is taken.
  for (uint32_t size = TransferBufferMost; size >= TransferBufferStep; size -= TransferBufferStep) {
    if (size <= MaxAvail()) return static_cast<uint16_t>(size);
  }
  return 0;
}

TransferBuffer::TransferBuffer() : Size(TransferBufferSize()) {
  if (Size > 0) Data = static_cast<uint8_t*>(GetMem(Size));
}

TransferBuffer::~TransferBuffer() {
  if (Data != nullptr) FreeMem(Data, Size);
}
