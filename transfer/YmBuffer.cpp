// The batch's transfer buffer and the report hooks.
#include "platform/dos/Heap.h"
#include "transfer/TransferBuffer.h"
#include "transfer/private/ChannelTable.h"
#include "transfer/private/YmInternal.h"

namespace {

constinit YmReportHook ReportHooks[XferPortCount] = {nullptr, nullptr, nullptr, nullptr};

}  // namespace

bool YmTakeBuffer(YmBuffer& buffer) {
  const uint16_t size = TransferBufferSize();
  // Nothing is allocated for size 0, and the caller's struct stays as it was.
  if (size == 0) return false;
  buffer.Data = static_cast<uint8_t*>(GetMem(size));
  buffer.Size = size;
  return true;
}

void YmReleaseBuffer(YmBuffer& buffer) {
  if (buffer.Data == nullptr) return;
  // FreeMem takes the size given to GetMem, so the fields are cleared only afterwards; a second
  // release then returns early.
  FreeMem(buffer.Data, buffer.Size);
  buffer.Data = nullptr;
  buffer.Size = 0;
}

bool YmSetReportHook(uint16_t port, YmReportHook hook) {
  if (!XferPortValid(port)) return false;
  ReportHooks[port - XferFirstPort] = hook;
  return true;
}

// The port indexes the table unchecked, so it must be valid already, as YmReceiveFiles ensures.
void YmReport(uint16_t port, const YmFileReport& report) {
  const YmReportHook hook = ReportHooks[port - XferFirstPort];
  if (hook != nullptr) hook(port, report);
}
