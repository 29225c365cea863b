#pragma once
// The end signals (SIGINT, SIGTERM, SIGHUP) while the machine's lines are
// set up and nobody else handles them: before the host terminal is taken,
// and after it has given its handlers back on the way out.
//
// How it works
// - While the host terminal runs, its own handlers turn an end signal into
//   Halt, whose exit chain closes the lines (links removed, devices given
//   back). Those handlers are installed over the guard's and give it back
//   when the terminal is stopped.
// - A signal that reaches the guard while the exit chain runs, or once the
//   chain has closed the lines, is dropped:
//   the end is already under way, and a second hang-up (the kernel's, then
//   the shell's) must not kill the process before its links are gone.
// - A signal that reaches it otherwise ends the process as the default
//   action would, after removing the ptys' links (PtyLine::RemoveLinksNow).
namespace pc {

// Installs the guard, saving the handlers it replaces; again while
// installed does nothing but end KeepLineEndGuardToTheEnd.
void InstallLineEndGuard();
// Puts the saved handlers back; nothing when not installed, or after
// KeepLineEndGuardToTheEnd.
void RemoveLineEndGuard();
// For the exit chain's end of the lines: from now on the guard drops every
// end signal and stays installed, so that nothing ends the process by a
// signal between the chain and the process's exit (a leak checker's run,
// say).
void KeepLineEndGuardToTheEnd();

}  // namespace pc
