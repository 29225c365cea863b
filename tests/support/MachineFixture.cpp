#include "tests/support/MachineFixture.h"

namespace testsupport {

namespace {
[[noreturn]] void ThrowProgramEnded(int code) { throw ProgramEnded{code}; }
}  // namespace

void PowerOn(uint32_t heapLimit) {
  pc::TheMachine().Reset();
  for (int com = 1; com <= pc::ComCount; ++com) pc::TheMachine().AttachLine(com, nullptr);
  pc::HeapReset(heapLimit);
  ExitProc = nullptr;
  ExitCode = 0;
  pc::SetTerminateHook(ThrowProgramEnded);
}

}  // namespace testsupport
