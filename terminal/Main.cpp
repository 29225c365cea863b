// zuvuve's entry: the emulated PC's own set-up (what is wired to each COM
// port, the host terminal), then the program as the PC runs it: the units'
// initialisation, the terminal, and the run time's end.
#include <cstdio>

#include "platform/console/Console.h"
#include "platform/host/HostTerminal.h"
#include "platform/host/MachineOptions.h"
#include "platform/dos/DosFiles.h"
#include "platform/dos/RunTime.h"
#include "serial/Com.h"
#include "terminal/Menus.h"
#include "terminal/Settings.h"
#include "terminal/Terminal.h"
#include "transfer/Channel.h"

#ifndef ZUVUVE_VERSION
#define ZUVUVE_VERSION "0.1.0"
#endif

namespace {

// The status row's free stretch between the modem indicators and the port
// text: where the host line's real speed shows when it is fixed.
constexpr int LineStatusColumn = 19;
constexpr int LineStatusWidth = 20;

// The port the program will open: the one the settings file holds, read
// without creating the file, else the default.
int PortToOpen() {
  PortSettingsRecord stored{};
  FileRec file;
  Assign(file, SettingsFileName);
  pc::IoCheckingScope unchecked(false);
  Reset(file, sizeof(PortSettingsRecord));
  if (IOResult() != 0) return DefaultPortSettings.port;
  uint32_t read = 0;
  BlockRead(file, &stored, 1, &read);
  const bool complete = IOResult() == 0 && read == 1;
  Close(file);
  (void)IOResult();
  return complete ? stored.port : DefaultPortSettings.port;
}

}  // namespace

int main(int argc, char** argv) {
  const int status = pc::ConfigureMachine(argc, argv, ZUVUVE_VERSION, PortToOpen);
  if (status >= 0) return status;
  if (!pc::HostTerminalStart(pc::HostTerminalOptions{.Mouse = true})) {
    std::fprintf(stderr, "zuvuve: %s\n", pc::HostTerminalRefusal().c_str());
    pc::ShutDownMachineLines();
    return pc::ExitBadOptions;
  }
  // What was said on stderr would hide behind the screen: it shows on the
  // screen too, until a key closes it.
  pc::HostTerminalShowNotes(pc::MachineStartNotes());
  pc::HostTerminalSetStatusField(LineStatusColumn, LineStatusWidth, pc::MachineLineStatus);
  ConsoleInit();
  ComDriverInit();
  XferInit();
  BuildMenus();
  RunTerminal();
  Halt(0);
}
