// The Zmodem layer's report hooks and progress figures.
#include "transfer/private/ChannelTable.h"
#include "transfer/private/ZmInternal.h"
#include "transfer/private/ZmLine.h"

namespace {
// Holds one report hook per port and feeds the hooks from the exchange's position and counts; the
// zm functions index by port untested, so the port must already be valid.
YmReportHook reportHooks[XferPortCount] = {};
constexpr uint32_t KiloShift = 10;
}  // namespace

bool ZmSetReportHook(uint16_t port, YmReportHook hook) {
  if (!XferPortValid(port)) return false;
  // Port 1 uses slot 0; a new hook replaces the old.
  reportHooks[port - XferFirstPort] = hook;
  return true;
}

void ZmSendCancel(uint16_t port) {
  if (!XferPortValid(port)) return;
  zm::Link link = zm::MakeLink(port);
  zm::SendCancel(link);
}

namespace zm {

void Report(uint16_t port, const YmFileReport& report) {
  if (YmReportHook hook = reportHooks[port - XferFirstPort]) hook(port, report);
}

void Progress(uint16_t port, uint32_t position) {
  XferChannel& c = ChannelOf(port);
  // Whole kilobytes, rounded down: position 2500 is told as 2.
  c.ProgressFn(port, static_cast<uint16_t>(position >> KiloShift), c.Retries, c.Errors);
}

void CountError(uint16_t port) {
  XferChannel& c = ChannelOf(port);
  // Stops at 65535, since wrapping would show 0 errors.
  if (c.Errors < UINT16_MAX) ++c.Errors;
}

void BeginExchange(uint16_t port) {
  XferChannel& c = ChannelOf(port);
  c.Retries = 0;
  c.Errors = 0;
}

}  // namespace zm
