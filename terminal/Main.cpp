// zuvuve's entry: the emulated PC's own set-up (what is wired to each COM
// port, the host terminal), then the program as the PC runs it: the units'
// initialisation, the terminal, and the run time's end.
#include <cstdio>

#include "platform/console/Console.h"
#include "platform/host/HostTerminal.h"
#include "platform/host/MachineOptions.h"
#include "platform/dos/RunTime.h"
#include "serial/Com.h"
#include "terminal/Menus.h"
#include "terminal/Terminal.h"
#include "transfer/Channel.h"

#ifndef ZUVUVE_VERSION
#define ZUVUVE_VERSION "0.1.0"
#endif

int main(int argc, char** argv) {
  const int status = pc::ConfigureMachine(argc, argv, ZUVUVE_VERSION);
  if (status >= 0) return status;
  if (!pc::HostTerminalStart(pc::HostTerminalOptions{.Mouse = true})) {
    std::fprintf(stderr, "zuvuve: %s\n", pc::HostTerminalRefusal().c_str());
    pc::ShutDownMachineLines();
    return pc::ExitBadOptions;
  }
  ConsoleInit();
  ComDriverInit();
  XferInit();
  BuildMenus();
  RunTerminal();
  Halt(0);
}
