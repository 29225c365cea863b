#pragma once
// The emulated PC's own configuration: what is wired to each COM port.
//
//   zuvuve [--com1 SPEC] [--com2 SPEC] [--com3 SPEC] [--com4 SPEC] [SPEC]
//          [--ansi] [--fast] [--backspace del|bs] [--log FILE [--log-timestamps]]
//          [--imap MAP] [--omap MAP] [--help] [--version]
//
// --ansi loads the ANSI console driver (platform/console/AnsiConsole.h);
// --backspace chooses the byte the Backspace key sends (its keypad's).
// --fast gives the transfer engine its quick turnaround
// (platform/QuickTurnaround.h).
// --log keeps a capture log of the open port's received bytes
// (CaptureLog.h); --imap and --omap map the terminal's line ends
// (platform/console/LineEnds.h).
//
// A SPEC given without --comN is wired to the port the program will open
// (the entry says which: the settings file's port, COM2 without one).
//
// Parsing only reads the words; SetUpMachineLines opens every line, and
// either attaches all four to the machine's UARTs or, on the first one that
// cannot be set up, closes what it opened and answers with one line naming
// the port, the SPEC and the reason. The entry point prints that line and
// ends with status 2 before the screen is taken.
//
// A port without --comN maps to the PC's own device, COM1 to /dev/ttyS0 ...
// COM4 to /dev/ttyS3, opened only while the program has that port open and
// released when it closes it (SerialDeviceLine::OnDemand); a port the
// program never opens never touches its device. The lines stay open until
// ShutDownMachineLines, which the exit
// procedure installed by SetUpMachineLines runs after the driver's own
// (which lowers DTR and RTS through the UART): devices get their earlier
// termios back, links are removed, descriptors are closed. While lines are
// set up, an end signal that no one else handles removes the links first
// (LineEndGuard.h).
//
// The parser is shared with headless tools: ParseLineOption reads one
// option with a SPEC and keeps the error wording.
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/LineBackend.h"
#include "platform/backends/LineSpec.h"
#include "platform/console/LineEnds.h"

namespace pc {

inline constexpr int ExitBadOptions = 2;

struct MachineOptions {
  std::array<std::string, 4> Com;  // "" when not given
  bool Ansi = false;  // the ANSI console driver is loaded
  uint8_t Backspace = 0;  // what Backspace sends (BackspaceDel, BackspaceBs); 0: the keypad's own
  // The terminal's traffic: a capture log (CaptureLog.h), line-end maps
  // (platform/console/LineEnds.h).
  std::string Log;  // "" when none
  bool LogTimestamps = false;
  LineEndMaps Maps;
  // Testing aid (--clock-rate N): the DOS clock runs N times as fast, so
  // every wait of the program is N times shorter in real time.
  uint32_t ClockRate = 1;
  bool Fast = false;  // the transfers' quick turnaround
  bool Zmodem = false;  // Zmodem batches on the line start by themselves
  std::string Bare;                // a SPEC without --comN, "" when none
  bool Help = false;
  bool Version = false;
};

// False with a one-line reason (unknown option, missing SPEC, bad SPEC
// syntax, a port given twice).
bool ParseMachineOptions(int argc, const char* const* argv, MachineOptions& out,
                         std::string& error);

// One option that takes a line SPEC: true when argv[i] is `name`, with
// argv[i + 1] in text and parsed into spec (i is moved past it). error is
// left empty on success, else holds the reason: "NAME needs a SPEC" (text
// empty) or the SPEC's syntax fault.
bool ParseLineOption(int argc, const char* const* argv, int& i, const char* name,
                     std::string& text, LineSpec& spec, std::string& error,
                     LineSpecRules rules = {});

std::string MachineUsage(const char* program);

// Puts the bare SPEC on COM activePort (1..4). False with a reason when
// that port is named by --comN as well.
bool WireBareLine(MachineOptions& options, int activePort, std::string& error);

struct DefaultDevices;

// One line for the user when the program's port has no line named (not
// given, or `none`) while another port has one: which port is active (and
// its device when not named), and how to switch. "" otherwise.
std::string ActivePortNote(const MachineOptions& options, int activePort,
                           const DefaultDevices& defaults);

// Once the lines are set up: one line each for what the user needs to know
// (each pty's path, the active port note), without the program's name.
std::vector<std::string> MachineStartNotes();

// The host line's real mode while the program has a port open whose device
// runs at a fixed speed ("host line 115200 8N1"), else "".
std::string MachineLineStatus();

// The devices of the ports without --comN, in port order ("" for none).
struct DefaultDevices {
  std::array<std::string, 4> Paths{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
};

// Opens and attaches the four lines. On failure nothing stays open or
// attached and error says which port, which SPEC and why.
bool SetUpMachineLines(const MachineOptions& options, std::string& error,
                       const DefaultDevices& defaults = {});

// The line attached to COM n by SetUpMachineLines (n = 1..4), or nullptr.
LineBackend* MachineLine(int n);

// For the executable's entry, before the screen is taken: parses argv,
// answers --help / --version on stdout, sets up and attaches the lines and
// makes the host idle policy the machine's. Returns -1 when the program is
// to go on, else the status to end with: 0 after --help or --version,
// ExitBadOptions after printing the one-line refusal on stderr.
// activePort, when given, names the port the program will open (1..4); it
// is asked only when there is a bare SPEC to wire or a note to give.
int ConfigureMachine(int argc, const char* const* argv, const char* version,
                     int (*activePort)() = nullptr);

// Restores devices, removes links, closes descriptors and detaches the
// lines. Idempotent; run by the exit chain.
void ShutDownMachineLines();

}  // namespace pc
