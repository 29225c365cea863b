#pragma once
// Internal to the Ymodem layer: the transfer buffer both directions share,
// the report hooks, and the waits of the batch.
#include <cstdint>

#include "transfer/Ymodem.h"

// The transfer buffer of one batch.
struct YmBuffer {
  uint8_t* Data = nullptr;
  uint16_t Size = 0;
};

// Takes the size TransferBufferSize gives (transfer/TransferBuffer.h). False,
// and nothing taken, when not even 1024 bytes can be had.
bool YmTakeBuffer(YmBuffer& buffer);
// Releases it whole, with the size it was taken with.
void YmReleaseBuffer(YmBuffer& buffer);

// Tells the port's report hook, if there is one.
void YmReport(uint16_t port, const YmFileReport& report);
