// The batch's transfer buffer and the report hooks.
#include "platform/dos/Heap.h"
#include "transfer/private/ChannelTable.h"
#include "transfer/private/YmInternal.h"

namespace {

constinit YmReportHook ReportHooks[XferPortCount] = {nullptr, nullptr, nullptr, nullptr};

}  // namespace

bool YmTakeBuffer(YmBuffer& buffer) {
  // Every request is measured against the largest free block first, so a
  // short heap gives a smaller buffer, never a failed allocation.
  for (uint32_t size = YmBufferMax; size >= YmBufferStep; size -= YmBufferStep) {
    if (MaxAvail() >= size) {
      buffer.Data = static_cast<uint8_t*>(GetMem(size));
      buffer.Size = static_cast<uint16_t>(size);
      return true;
    }
  }
  return false;
}

void YmReleaseBuffer(YmBuffer& buffer) {
  if (buffer.Data == nullptr) return;
  FreeMem(buffer.Data, buffer.Size);
  buffer.Data = nullptr;
  buffer.Size = 0;
}

bool YmSetReportHook(uint16_t port, YmReportHook hook) {
  if (!XferPortValid(port)) return false;
  ReportHooks[port - XferFirstPort] = hook;
  return true;
}

void YmReport(uint16_t port, const YmFileReport& report) {
  const YmReportHook hook = ReportHooks[port - XferFirstPort];
  if (hook != nullptr) hook(port, report);
}
