/*
 * Puts one handler under the three end signals while lines are set up; it either ends the process
 * once the ptys' links are removed or drops the signal. The replaced handlers are kept in one
 * static state, and a separate flag, read by the handler, says when signals are no longer
 * honoured.
 */
#include "platform/host/LineEndGuard.h"

#include <signal.h>

#include <iterator>

#include "platform/backends/PtyLine.h"
#include "platform/dos/RunTime.h"

namespace pc {

namespace {

constexpr int GuardedSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct GuardState {
  bool Installed = false;
  struct sigaction Saved[std::size(GuardedSignals)] = {};
};

GuardState& State() {
  static GuardState state;
  return state;
}

volatile sig_atomic_t toTheEnd = 0;

void OnEndSignal(int signo) {
  if (toTheEnd || ExitChainRunning()) return;
  PtyLine::RemoveLinksNow();
  // The mask blocks all three signals while the handler runs, so the raised one stays pending and
  // takes its default action on return.
  signal(signo, SIG_DFL);
  raise(signo);
}

}  // namespace

void InstallLineEndGuard() {
  toTheEnd = 0;  // lines set up again (tests do): the program goes on
  GuardState& s = State();
  if (s.Installed) return;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  for (int signo : GuardedSignals) sigaddset(&action.sa_mask, signo);
  action.sa_handler = OnEndSignal;
  for (size_t i = 0; i < std::size(GuardedSignals); ++i)
    sigaction(GuardedSignals[i], &action, &s.Saved[i]);
  s.Installed = true;
}

void KeepLineEndGuardToTheEnd() {
  InstallLineEndGuard();
  // Set after the install, which clears the flag.
  toTheEnd = 1;
}

void RemoveLineEndGuard() {
  GuardState& s = State();
  if (!s.Installed || toTheEnd) return;
  for (size_t i = 0; i < std::size(GuardedSignals); ++i)
    sigaction(GuardedSignals[i], &s.Saved[i], nullptr);
  s.Installed = false;
}

}  // namespace pc
