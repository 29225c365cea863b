#pragma once
// A terminfo entry's strings for the renderer's tests, read as the renderer
// reads them, without disturbing the terminal another test may have set up.
#include "platform/host/TerminalStrings.h"

namespace testsupport {

struct TerminfoEntry {
  pc::TerminalStrings Strings;
  int Colours = -1;
  int Pairs = -1;
};

// False when this machine has no such entry.
bool LoadTerminfoEntry(const char* name, TerminfoEntry& entry);

}  // namespace testsupport
