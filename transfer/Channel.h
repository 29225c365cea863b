#pragma once
// Set-up of the transfer channels: the per-port hooks and mode switches a
// caller sets before it runs the block operations of a port.
//
// The engine keeps one channel per port 1 to 4, static for the whole run,
// and one file-name hook per port beside them. Every operation here takes the
// port first; for a port outside 1 to 4 it answers false or does nothing, and
// no channel changes. Callers install their hooks again before each transfer:
// hooks stay until replaced, and XferForceAbort replaces the abort hook.
#include <cstdint>
#include <string>

#include "transfer/XferTypes.h"

// Built-in hooks.
bool NeverAbort();   // always false
bool AlwaysAbort();  // always true; installed by XferForceAbort
void IgnoreProgress(uint16_t port, uint16_t block, uint16_t retries, uint16_t errors);
void IgnoreFileName(uint16_t port, std::string name);

// Runs once at program start: every channel gets NeverAbort and
// IgnoreProgress, no abort, short blocks, no batch, and both restart flags
// set; every file-name hook is IgnoreFileName.
void XferInit();

bool XferSetAbortHook(uint16_t port, AbortHook hook);
// The abort watch: a quick question asked at every pass of every wait of the
// engine, true when the abort hook may now answer true (a signal came, a key
// is waiting, the line hung up). The abort hook is then asked at once; if it
// answers true, the wait in hand ends and so do the waits after it, up to
// the next point where the abort hook is polled, which then cancels. The
// deadlines of the waits do not change. nullptr (the start value): no watch,
// the abort hook is polled only where the block operations poll it.
bool XferSetAbortWatch(uint16_t port, AbortHook watch);
// How many bytes the engine has taken from the port since start-up (it
// wraps): a caller that bounds a silent line watches it move. 0 for a port
// outside 1 to 4.
uint32_t XferBytesTaken(uint16_t port);
bool XferSetProgressHook(uint16_t port, ProgressHook hook);
bool XferSetFileNameHook(uint16_t port, FileNameHook hook);
// The next send waits for the receiver's start, the next reception starts
// afresh.
void XferRestart(uint16_t port);
void XferSetLongBlocks(uint16_t port, bool on);
void XferSetBatch(uint16_t port, bool on);
// Makes the port's next abort poll answer true: the engine then cancels the
// exchange itself. Stops nothing by itself.
void XferForceAbort(uint16_t port);
