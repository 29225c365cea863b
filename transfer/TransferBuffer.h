#pragma once
// The transfer buffer: the one heap block through which a transfer moves a
// file's data between the disk and the block operations. Every caller takes
// it by one rule: 8192 bytes, or else the largest smaller multiple of 1024
// down to 1024 that the heap can give as one block, so a short heap gives a
// smaller buffer, never a failed allocation. Being a whole number of long
// blocks, it always ends on a block's end.
#include <cstdint>

#include "transfer/XferTypes.h"

inline constexpr uint16_t TransferBufferMost = 8192;
inline constexpr uint16_t TransferBufferStep = LongBlockSize;

// The size a buffer taken now would have, measured against the largest free
// heap block; 0 when not even 1024 bytes can be had.
uint16_t TransferBufferSize();

// A buffer taken on construction by that rule and released whole, with the
// size it was taken with. Data is null and Size 0 when the heap had no 1024
// bytes in one block.
struct TransferBuffer {
  TransferBuffer();
  ~TransferBuffer();
  TransferBuffer(const TransferBuffer&) = delete;
  TransferBuffer& operator=(const TransferBuffer&) = delete;
  uint8_t* Data = nullptr;
  uint16_t Size = 0;
};
