/*
 * Ends the program by Halt or RunError: both set ExitCode, run the exit chain, then hand over to
 * Terminate, which tries the hook before std::exit. The two differ in the code they end with and
 * in the error text, which RunError keeps in lastError for LastRunErrorText.
 */
#include "platform/dos/RunTime.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

ExitProcedure ExitProc = nullptr;
int ExitCode = 0;

namespace {

[[noreturn]] void ExitProcess(int code) { std::exit(code); }

pc::TerminateHook terminateHook = nullptr;
char lastError[64] = "";

volatile sig_atomic_t exitChainRunning = 0;

void RunExitChain() {
  exitChainRunning = 1;
  while (ExitProc != nullptr) {
    ExitProcedure next = ExitProc;
    // Emptied before the call, so the loop ends unless the procedure puts a saved one back.
    ExitProc = nullptr;
    next();
  }
  exitChainRunning = 0;
}

[[noreturn]] void Terminate(int code) {
  if (terminateHook) terminateHook(code);
  ExitProcess(code);
}

}  // namespace

bool pc::ExitChainRunning() { return exitChainRunning != 0; }

void Halt(int code) {
  ExitCode = code;
  RunExitChain();
  // Read again after the chain: an exit procedure may have changed ExitCode.
  Terminate(ExitCode);
}

void RunError(int code) {
  const auto address = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  // The low 32 bits of the return address, split in two: 0x12345678 gives 1234:5678.
  const pc::ErrorAddress where{static_cast<uint16_t>((address >> 16) & 0xFFFF),
                               static_cast<uint16_t>(address & 0xFFFF)};
  ExitCode = code;
  RunExitChain();
  std::snprintf(lastError, sizeof lastError, "Runtime error %d at %04X:%04X.", code, where.Segment,
                where.Offset);
  std::fprintf(stderr, "%s\n", lastError);
  std::fflush(stderr);
  Terminate(code);
}

namespace pc {
void SetTerminateHook(TerminateHook hook) { terminateHook = hook; }
const char* LastRunErrorText() { return lastError; }
}  // namespace pc
