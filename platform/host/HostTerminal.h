#pragma once
// The host terminal while the program runs: taking it over and giving it
// back, host keys in, the renderer out, and the signals that end the program.
//
// How it works
// - HostTerminalStart sets up ncursesw on the host terminal (raw input, no
//   echo, no key parsing of its own), starts the renderer and the input pump
//   as boundary pumps of the machine, and installs an exit procedure in the
//   run time's chain. That procedure puts the saved ExitProc back first and
//   then gives the terminal back (mouse reporting off, cursor visible,
//   attributes reset, endwin), so a runtime error's report, printed after
//   the chain has run, is readable on the normal screen.
// - The input pump, called every CheckEvery foreground boundaries, reads
//   the host's key bytes without blocking (poll, then read), at most once
//   per tick of the coarse clock, and hands them to the KeyDecoder; the keys go into
//   the BIOS key buffer with PushKey. Mouse events go in with PushMouse only
//   while the UI kit's key reader waits for input or has just done so, as a
//   program polling its mouse driver would see them.
// - SIGINT, SIGTERM and SIGHUP only set a flag and ask for the pumps at the
//   next boundary (the handlers are async-signal-safe); the input pump
//   keeps asking until it can turn it into Halt(SignalExitCode) at
//   the next boundary where the foreground runs with interrupts enabled, so
//   the exit chain runs (the serial driver lowers DTR and RTS, the terminal
//   comes back). The host terminal going away (end of input) does the same.
//   SIGWINCH marks a resize for the renderer. SIGTSTP (only kill sends it:
//   in raw mode the suspend key is a key) gives the terminal back at the
//   next boundary, stops the process, and on continuing takes the terminal
//   again and draws the whole screen. Handling it ourselves also keeps
//   ncurses from switching its own SIGTSTP handler off and on around every
//   screen update.
//
// For the idle policy, which blocks in poll() when the machine is quiet:
// - poll HostInputDescriptor() and HostSignalDescriptor() for reading (when
//   they are not -1; the second becomes readable when an end signal or a
//   resize comes in), and
// - call HostTerminalSleepLimitMs() just before blocking. It does the host
//   terminal's due work at once (draws what changed, gives up on a lone
//   ESC whose delay is over) and answers how long the poll may sleep: -1
//   for as long as nothing happens, 0 when keys came in, else the
//   milliseconds until a held-back ESC is due. Keys that wait are not read
//   there: they end the poll at once.
// - call HostTerminalWoke() after the poll, saying whether the input was
//   ready (then the next boundary reads it) and whether the machine waited
//   (HostTerminalSleepLimitMs was called: the screen was drawn then). Signals (EINTR) and a held-back
//   ESC are looked at by the boundaries anyway. A wake with no key costs
//   the input no system call.
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

struct HostTerminalOptions {
  // Report mouse buttons and the wheel (xterm SGR mode 1006) and tell the
  // program a mouse driver is present, when the terminal's description
  // (terminfo kmous) says it has a mouse.
  bool Mouse = false;
  // The terminal's descriptors and terminfo name; tests use a pty. A null
  // TermType means $TERM.
  int InputFd = 0;
  int OutputFd = 1;
  const char* TermType = nullptr;
};

// An end asked for from outside is an orderly end of the program.
inline constexpr int SignalExitCode = 0;

// Takes over the host terminal. False, with nothing changed, when the
// descriptors are no terminal, ncurses cannot start on it, or the terminal
// cannot place its cursor (a dumb terminal). Starting again
// while running does nothing.
bool HostTerminalStart(const HostTerminalOptions& options = {});
// Why the last HostTerminalStart answered false, as one line for the user
// ("" after a start that worked).
const std::string& HostTerminalRefusal();
// Gives the host terminal back; nothing when it is not taken. The exit
// procedure and the process's atexit call this, so every end restores it.
void HostTerminalStop();
bool HostTerminalRunning();

// Text of the platform's own over the program's screen (see Renderer.h):
// notes on the rows above the status row until a key (which closes them
// and goes on to the program as ever), and a field of the status row that
// source fills at each frame. Nothing when the terminal is not taken.
// The platform's own keys (PlatformKeys.h) are taken before the key buffer:
// Alt-B sends a break, Alt-N shows the start notes again.
void HostTerminalShowNotes(std::vector<std::string> lines);
void HostTerminalSetStatusField(int column, int width, std::string (*source)());

int HostInputDescriptor();   // -1 when not running
int HostSignalDescriptor();  // -1 when not running
int HostTerminalSleepLimitMs();
void HostTerminalWoke(bool inputReady, bool waited);

}  // namespace pc
