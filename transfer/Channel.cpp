/*
 * Keeps the state that the block operations work from, one channel and one file-name hook per
 * port, and the setters through which callers change it. The arrays hold usable values before any
 * code runs, so a hook can be called even before XferInit. Each public operation checks the port
 * first and only then indexes the arrays. Settings merely wait here: a hook takes effect when the
 * engine next calls it, a restart flag when the next block operation looks at it.
 */
#include "transfer/Channel.h"

#include "transfer/private/ChannelTable.h"

namespace {

constexpr XferChannel StartChannel() {
  return XferChannel{
      .Aborted = false,
      .CrcMode = false,
      .LongBlocks = false,
      .Batch = false,
      .SendRestart = true,
      .RecvRestart = true,
      .BlockSize = ShortBlockSize,
      .AbortFn = NeverAbort,
      .WatchFn = nullptr,
      .AbortHeard = false,
      .BytesTaken = 0,
      .ProgressFn = IgnoreProgress,
      .SentNumber = 0,
      .BlockNo = 0,
      .Crc = 0,
      .Sum = 0,
      .Retries = 0,
      .Errors = 0,
  };
}

}  // namespace

constinit XferChannel XferChannels[XferPortCount] = {StartChannel(), StartChannel(), StartChannel(),
                                                     StartChannel()};
constinit FileNameHook FileNameHooks[XferPortCount] = {IgnoreFileName, IgnoreFileName,
                                                       IgnoreFileName, IgnoreFileName};

// Neither accessor checks its port, and port 1 maps to index 0, so callers must have passed
// XferPortValid first.
XferChannel& ChannelOf(uint16_t port) { return XferChannels[port - XferFirstPort]; }
FileNameHook& FileNameHookOf(uint16_t port) { return FileNameHooks[port - XferFirstPort]; }

bool NeverAbort() { return false; }
bool AlwaysAbort() { return true; }
void IgnoreProgress(uint16_t, uint16_t, uint16_t, uint16_t) {}
void IgnoreFileName(uint16_t, std::string) {}

// Resets hooks, modes and flags only; BytesTaken, the block number and the error counts keep their
// values.
void XferInit() {
  for (uint16_t port = XferFirstPort; port <= XferLastPort; ++port) {
    XferChannel& c = ChannelOf(port);
    c.AbortFn = NeverAbort;
    c.WatchFn = nullptr;
    c.AbortHeard = false;
    c.ProgressFn = IgnoreProgress;
    c.Aborted = false;
    c.LongBlocks = false;
    c.Batch = false;
    c.SendRestart = true;
    c.RecvRestart = true;
    FileNameHookOf(port) = IgnoreFileName;
  }
}

uint32_t XferBytesTaken(uint16_t port) { return XferPortValid(port) ? ChannelOf(port).BytesTaken : 0; }

bool XferSetAbortWatch(uint16_t port, AbortHook watch) {
  if (!XferPortValid(port)) return false;
  ChannelOf(port).WatchFn = watch;
  return true;
}

bool XferSetAbortHook(uint16_t port, AbortHook hook) {
  if (!XferPortValid(port)) return false;
  ChannelOf(port).AbortFn = hook;
  return true;
}

// The receiver calls this hook without a null test, so pass IgnoreProgress to silence it.
bool XferSetProgressHook(uint16_t port, ProgressHook hook) {
  if (!XferPortValid(port)) return false;
  ChannelOf(port).ProgressFn = hook;
  return true;
}

bool XferSetFileNameHook(uint16_t port, FileNameHook hook) {
  if (!XferPortValid(port)) return false;
  FileNameHookOf(port) = hook;
  return true;
}

// XmReceiveBlock acts on the flag at its next call: it picks the check mode anew and numbers from
// 0 in a batch, else from 1, so set the batch mode before that call.
void XferRestart(uint16_t port) {
  if (!XferPortValid(port)) return;
  ChannelOf(port).SendRestart = true;
  ChannelOf(port).RecvRestart = true;
}

void XferSetLongBlocks(uint16_t port, bool on) {
  if (XferPortValid(port)) ChannelOf(port).LongBlocks = on;
}

void XferSetBatch(uint16_t port, bool on) {
  if (XferPortValid(port)) ChannelOf(port).Batch = on;
}

void XferForceAbort(uint16_t port) {
  if (XferPortValid(port)) ChannelOf(port).AbortFn = AlwaysAbort;
}
