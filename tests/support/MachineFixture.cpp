#include "tests/support/MachineFixture.h"

#include "platform/dos/DosFiles.h"
#include "platform/console/Keyboard.h"
#include "platform/console/Screen.h"

namespace testsupport {

namespace {
[[noreturn]] void ThrowProgramEnded(int code) { throw ProgramEnded{code}; }
}  // namespace

void PowerOn(uint32_t heapLimit) {
  // Lines of an earlier test may be gone: detach them before the reset.
  for (int com = 1; com <= pc::ComCount; ++com) pc::TheMachine().AttachLine(com, nullptr);
  pc::TheMachine().Reset();
  pc::HeapReset(heapLimit);
  ExitProc = nullptr;
  ExitCode = 0;
  pc::SetTerminateHook(ThrowProgramEnded);
  pc::FilesReset();
  pc::ResetKeyboard();
  pc::ResetScreen();
}

}  // namespace testsupport
