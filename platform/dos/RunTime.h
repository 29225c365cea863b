#pragma once
// The run time's program end: the chain of exit procedures, Halt, and the
// runtime error report.
//
// A unit that needs to act at program end saves ExitProc and installs its own
// procedure there; that procedure puts the saved one back first, so the chain
// goes on. At every end the run time calls ExitProc until it is empty, newest
// first. A runtime error then reports "Runtime error N at SSSS:OOOO." on
// stderr, after every exit procedure (the host terminal among them) has run.
#include <cstdint>

using ExitProcedure = void (*)();

extern ExitProcedure ExitProc;
extern int ExitCode;

[[noreturn]] void Halt(int code = 0);
[[noreturn]] void RunError(int code);

namespace pc {
// How the process finally ends once the chain has run: std::exit by default.
// Tests install a hook that throws, to get control back.
using TerminateHook = void (*)(int code);  // must not return normally
void SetTerminateHook(TerminateHook hook);

// True while Halt or a runtime error runs the exit chain; a signal handler
// may ask (the end is under way: nothing more to do for it).
bool ExitChainRunning();

struct ErrorAddress {
  uint16_t Segment = 0;
  uint16_t Offset = 0;
};
// The text of the runtime error report, without the line end.
const char* LastRunErrorText();
}  // namespace pc
