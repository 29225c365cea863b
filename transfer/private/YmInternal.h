#pragma once
// Internal to the Ymodem layer: the transfer buffer both directions share,
// the report hooks, and the waits of the batch.
#include <cstdint>

#include "transfer/Ymodem.h"

inline constexpr uint16_t YmBufferMax = 8192;
inline constexpr uint16_t YmBufferStep = 1024;    // also the data piece of a file
inline constexpr int16_t YmByteTimeoutUnits = 2;  // each byte of a block after its header

// The transfer buffer of one batch.
struct YmBuffer {
  uint8_t* Data = nullptr;
  uint16_t Size = 0;
};

// Takes 8192 bytes, or the largest smaller multiple of 1024 down to 1024
// that the heap has as one block. False, and nothing taken, when not even
// 1024 bytes can be had.
bool YmTakeBuffer(YmBuffer& buffer);
// Releases it whole, with the size it was taken with.
void YmReleaseBuffer(YmBuffer& buffer);

// Tells the port's report hook, if there is one.
void YmReport(uint16_t port, const YmFileReport& report);
