/*
 * Looks up a terminfo entry through the library's global current terminal, then puts the previous
 * one back.
 */
#include "tests/platform/host/TerminfoEntry.h"

#include <fcntl.h>
#include <unistd.h>

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>  // last: its capability macros would clash

namespace testsupport {

bool LoadTerminfoEntry(const char* name, TerminfoEntry& entry) {
  TERMINAL* saved = cur_term;
  const int fd = open("/dev/null", O_WRONLY);
  // Given somewhere to store the error, setupterm returns on a missing entry instead of ending the
  // program.
  int error = 0;
  const bool found = setupterm(name, fd, &error) == OK;
  if (found) {
    entry.Strings = pc::LoadTerminalStrings();
    entry.Colours = tigetnum("colors");
    entry.Pairs = tigetnum("pairs");
    del_curterm(cur_term);
  }
  set_curterm(saved);
  close(fd);
  return found;
}

}  // namespace testsupport
