/*
 * Turns the command line into four wired COM ports and the console and transfer settings that go
 * with them. ConfigureMachine drives it: the words are parsed into MachineOptions, a bare SPEC is
 * moved onto a port, and SetUpMachineLines opens the backends and attaches them to the UARTs. One
 * static Wiring owns the open lines, and the status, note and lookup functions read it. CloseLines
 * undoes the set-up and is reached from a new set-up, a failed one, an explicit shutdown and the
 * exit chain, so it has to work on a half-filled or empty Wiring.
 */
#include "platform/host/MachineOptions.h"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/console/AnsiConsole.h"
#include "platform/host/CaptureLog.h"
#include "platform/QuickTurnaround.h"
#include "platform/host/Idle.h"
#include "platform/host/LineEndGuard.h"
#include "platform/host/Printable.h"
#include "platform/host/ZmodemStart.h"
#include "platform/Machine.h"
#include "platform/dos/DosClock.h"
#include "platform/dos/RunTime.h"
#include "platform/backends/SerialDevice.h"
#include "platform/Uart8250.h"

namespace pc {

namespace {

constexpr const char* ComOptions[4] = {"--com1", "--com2", "--com3", "--com4"};

// Owner of the backends. The UARTs and Devices are given plain pointers into Lines, so both are
// cleared before a line is destroyed. SavedExit means something only while ExitInstalled is true.
struct Wiring {
  std::array<std::unique_ptr<LineBackend>, 4> Lines;
  std::array<LineKind, 4> Kinds{};  // what each line is, as opened
  // Each line that is a host serial device, found once when the lines are
  // wired: the status row asks at every frame.
  std::array<const SerialDeviceLine*, 4> Devices{};
  std::vector<std::string> Notes;  // beyond the ptys' lines
  bool ExitInstalled = false;
  ExitProcedure SavedExit = nullptr;
};

Wiring& State() {
  static Wiring wiring;
  return wiring;
}

std::string PortName(int index) { return "COM" + std::to_string(index + 1); }

std::string Refusal(int index, const std::string& spec, const std::string& reason) {
  return PortName(index) + " (" + ComOptions[index] + " " + spec + "): " + reason;
}

// Takes the lines down in port order and leaves Wiring as it was before set-up, apart from the
// exit hook. A second call finds no lines and skips each slot.
void CloseLines() {
  StopCaptureLog();  // its wrappers stand between the UARTs and these lines
  Wiring& w = State();
  w.Notes.clear();
  for (int i = 0; i < 4; ++i) {
    w.Devices[i] = nullptr;
    if (!w.Lines[i]) continue;
    // Detached before Shutdown and reset, so the UART is not left with a pointer to a destroyed
    // line. A UART that holds another line, or nothing as for `none`, is left alone.
    if (TheMachine().Com(i + 1).Line() == w.Lines[i].get()) TheMachine().AttachLine(i + 1, nullptr);
    w.Lines[i]->Shutdown();
    w.Lines[i].reset();
    w.Kinds[i] = LineKind::None;
  }
  RemoveLineEndGuard();
}

void MachineLinesExit() {
  ExitProc = State().SavedExit;
  State().ExitInstalled = false;
  // The process ends after the chain: an end signal from here on (another
  // hang-up) is dropped, not a death by signal with the exit half done.
  KeepLineEndGuardToTheEnd();
  // Comes after the flag is set, so the RemoveLineEndGuard at its end does nothing and the handler
  // stays in place without a gap.
  CloseLines();
}

// Two ports on one device: same path, or two names of one device node.
bool SameDevice(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa{}, sb{};
  // stat follows symbolic links, so a link and the device it points to count as one. A path that
  // cannot be looked up matches only its own spelling.
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_rdev == sb.st_rdev &&
         sa.st_ino == sb.st_ino && sa.st_dev == sb.st_dev;
}

constexpr unsigned long MostClockRate = 100000;

bool ParseClockRate(const char* word, uint32_t& rate, std::string& error) {
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(word, &end, 10);
  // The first-digit test refuses what strtoul would take: blanks, a sign (-1 would wrap to a huge
  // value) and an empty word, and with them 0 and leading zeros. *end catches 10x, errno a number
  // too large for the type, and the limit lets 100000 pass but not 100001.
  if (errno != 0 || *end != '\0' || word[0] < '1' || word[0] > '9' || value > MostClockRate) {
    error = "--clock-rate needs a whole number from 1 to " + std::to_string(MostClockRate);
    return false;
  }
  rate = static_cast<uint32_t>(value);
  return true;
}

// The options beyond the lines and the console: --log FILE,
// --log-timestamps, --imap MAP, --omap MAP, --clock-rate N. 1 when argv[i]
// is one of them (i moved past its word), -1 with error when it is but its
// word is wrong, 0 otherwise.
int ParseMoreOption(int argc, const char* const* argv, int& i, MachineOptions& out,
                    std::string& error) {
  const std::string arg = argv[i];
  if (arg == "--log-timestamps") {
    out.LogTimestamps = true;
    return 1;
  }
  const char* what = arg == "--log"          ? "FILE"
                     : arg == "--clock-rate" ? "number"
                     : arg == "--imap" || arg == "--omap" ? "MAP"
                                                          : nullptr;
  if (what == nullptr) return 0;
  if (i + 1 >= argc || argv[i + 1][0] == '\0') {
    error = arg + " needs a " + what;
    return -1;
  }
  const char* word = argv[++i];
  if (arg == "--log") {
    out.Log = word;
    return 1;
  }
  if (arg == "--clock-rate") return ParseClockRate(word, out.ClockRate, error) ? 1 : -1;
  return ParseLineEndMap(word, arg == "--imap", out.Maps, error) ? 1 : -1;
}

}  // namespace

// True only says that the option was recognised; success has to be read from error. Nothing here
// empties error first, so the caller passes it empty. Without a match, text, spec and error keep
// what they had.
bool ParseLineOption(int argc, const char* const* argv, int& i, const char* name,
                     std::string& text, LineSpec& spec, std::string& error,
                     LineSpecRules rules) {
  if (std::strcmp(argv[i], name) != 0) return false;
  text.clear();
  if (i + 1 >= argc) {
    error = std::string(name) + " needs a SPEC";
    return true;
  }
  text = argv[++i];
  ParseLineSpec(text, spec, error, rules);
  return true;
}

// One pass over argv that stops at the first fault. --help and --version only set flags, so a bad
// word after them is still refused. A SPEC is parsed here to check it but kept as text, and
// SetUpMachineLines parses it again.
bool ParseMachineOptions(int argc, const char* const* argv, MachineOptions& out,
                         std::string& error) {
  out = MachineOptions{};
  error.clear();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      out.Help = true;
      continue;
    }
    if (arg == "--version") {
      out.Version = true;
      continue;
    }
    if (arg == "--ansi") {
      out.Ansi = true;
      continue;
    }
    if (arg == "--zmodem") {
      out.Zmodem = true;
      continue;
    }
    if (arg == "--backspace") {
      const std::string byte = i + 1 < argc ? argv[++i] : "";
      out.Backspace = byte == "del" ? BackspaceDel : byte == "bs" ? BackspaceBs : 0;
      if (out.Backspace == 0) {
        error = "--backspace needs del or bs";
        return false;
      }
      continue;
    }
    if (int taken = ParseMoreOption(argc, argv, i, out, error); taken != 0) {
      if (taken < 0) return false;
      continue;
    }
    if (arg == "--fast") {
      out.Fast = true;
      continue;
    }
    bool matched = false;
    for (int n = 0; n < 4 && !matched; ++n) {
      std::string text;
      LineSpec spec;
      // ParseLineOption moves i only when a SPEC word follows. A final --com2 leaves i == at with
      // the whole message already in error; --com2 followed by a bad SPEC moves i, and Refusal
      // wraps the reason as "COM2 (--com2 SPEC): reason".
      const int at = i;
      if (!ParseLineOption(argc, argv, i, ComOptions[n], text, spec, error)) continue;
      matched = true;
      if (!error.empty()) {
        if (i != at) error = Refusal(n, text, error);  // else the SPEC is missing
        return false;
      }
      if (!out.Com[n].empty()) {
        error = std::string(ComOptions[n]) + " is given twice";
        return false;
      }
      out.Com[n] = text;
    }
    // An empty word and one that begins with a dash are not taken as a bare SPEC and fall through
    // to the unknown-option refusal.
    if (!matched && !arg.empty() && arg[0] != '-') {
      LineSpec spec;
      if (!out.Bare.empty()) {
        error = "only one line can go without --comN: " + out.Bare + " and " + arg;
        return false;
      }
      if (!ParseLineSpec(arg, spec, error)) {
        error = arg + ": " + error;
        return false;
      }
      out.Bare = arg;
      matched = true;
    }
    if (!matched) {
      error = "unknown option " + arg + " (try --help)";
      return false;
    }
  }
  if (out.LogTimestamps && out.Log.empty()) {
    error = "--log-timestamps needs --log FILE";
    return false;
  }
  return true;
}

bool WireBareLine(MachineOptions& options, int activePort, std::string& error) {
  if (options.Bare.empty()) return true;
  // No usable port number means COM2: 0 becomes 2, and the SPEC goes to Com[1].
  if (activePort < 1 || activePort > 4) activePort = 2;
  const int i = activePort - 1;
  // An explicit `none` counts as named too, so --com2 none with a bare SPEC for COM2 is a
  // conflict.
  if (!options.Com[i].empty()) {
    error = options.Bare + " would go on " + PortName(i) + ", the port the program opens, but " +
            ComOptions[i] + " " + options.Com[i] + " names it too";
    return false;
  }
  options.Com[i] = options.Bare;
  options.Bare.clear();
  return true;
}

// Expects the bare SPEC to be on its port already. With port 2 active, the default devices and
// only --com1 given, the note reads "Active port COM2 is /dev/ttyS1 (no --com2); to use COM1:
// Alt-O, Active Port, COM1"; with --com2 none added it says COM2 has nothing attached. The lowest
// other port with a line named is the one offered.
std::string ActivePortNote(const MachineOptions& options, int activePort,
                           const DefaultDevices& defaults) {
  if (activePort < 1 || activePort > 4) return "";
  const std::string& own = options.Com[activePort - 1];
  if (!own.empty() && own != "none") return "";
  const std::string& device = defaults.Paths[activePort - 1];
  for (int i = 0; i < 4; ++i) {
    if (i == activePort - 1 || options.Com[i].empty() || options.Com[i] == "none") continue;
    const std::string what = !own.empty() || device.empty()
                                 ? "has nothing attached"
                                 : "is " + device + " (no " + ComOptions[activePort - 1] + ")";
    return "Active port " + PortName(activePort - 1) + " " + what + "; to use " + PortName(i) +
           ": Alt-O, Active Port, " + PortName(i);
  }
  return "";
}

std::string MachineUsage(const char* program) {
  return std::string("usage: ") + program +
         " [--com1 SPEC] [--com2 SPEC] [--com3 SPEC] [--com4 SPEC] [SPEC]\n"
         "       [--ansi] [--fast] [--backspace del|bs] [--log FILE [--log-timestamps]]\n"
         "       [--imap MAP] [--omap MAP] [--zmodem] [--help] [--version]\n"
         "\n"
         "Each SPEC says what is wired to that COM port:\n"
         "  /dev/ttyUSB0        a host serial device (any path), locked for exclusive use\n"
         "  /dev/ttyUSB0,115200[,8N1]\n"
         "                      the same, always at that speed (and frame), whatever\n"
         "                      the program sets; the status line shows the real one\n"
         "  pty                 a new pseudo-terminal; its slave's path is shown\n"
         "  pty:LINK            the same, with a symlink LINK to the slave while running\n"
         "  tcp:HOST:PORT       a TCP connection; connected means DCD, DSR and CTS on\n"
         "  listen:[ADDR:]PORT  waits for one TCP client at a time (127.0.0.1 by default)\n"
         "  none                a port with nothing attached\n"
         "\n"
         "A SPEC without --comN goes on the port the program opens: the one saved in\n"
         "ZUVUVE.CFG, COM2 without it.\n"
         "A port not named is the PC's own: COM1 /dev/ttyS0, COM2 /dev/ttyS1, COM3\n"
         "/dev/ttyS2, COM4 /dev/ttyS3, opened only while the program has that port\n"
         "open (nothing attached if it cannot be), released when it closes it.\n"
         "\n"
         "--ansi gives the PC an ANSI console driver: the terminal's rows show the\n"
         "ANSI/VT100 colours, cursor moves and erases that boards send, and the cursor\n"
         "keys, Home, End, PgUp, PgDn, Ins, Del, F1-F9, F11, F12, Shift-Tab and the\n"
         "Shift- and Ctrl-cursor keys send what a VT220 or xterm sends, and Backspace\n"
         "sends DEL; on the far side TERM=tmux describes it (or TERM=screen).\n"
         "--backspace del|bs: Backspace sends DEL (0x7F) or BS (0x08), with or without\n"
         "--ansi (without --ansi it sends BS).\n"
         "\n"
         "--log FILE appends every byte the open port receives to FILE, raw;\n"
         "--log-timestamps starts each line there with the time.\n"
         "--imap crcrlf,lfcrlf shows a received CR, LF as CR LF; --omap crcrlf or crlf\n"
         "sends Enter as CR LF or LF. Only the terminal's bytes: transfers see the line's.\n"
         "\n"
         "--clock-rate N, a testing aid only: the DOS clock runs N times as fast.\n"
         "\n"
         "Keys of the PC's own: Alt-B sends a break on the open port's line (a host\n"
         "serial device; other lines say they cannot), Alt-N shows the start notes\n"
         "(each pty's path) again.\n"
         "\n"
         "--fast gives file transfers a quick turnaround: each wait for a quiet line\n"
         "before a block or an answer ends once the line has been quiet for a few\n"
         "milliseconds, not at the DOS clock's next two-second step, so a block takes\n"
         "about as long as its bytes need. Every other time-out is as without it.\n"

         "--zmodem starts Zmodem transfers from the line: when a program at the far\n"
         "end sends (sz FILE), its files are received into the current folder at\n"
         "once; when one waits to receive (rz), the upload prompt asks what to send.\n"
         "\n"
         "Examples:\n"
         "  " + program + " --fast /dev/ttyUSB0,115200\n"
         "  " + program + " --com1 /dev/ttyUSB0\n"
         "  " + program + " --com2 pty:/tmp/zuvuve-com2     then: picocom /tmp/zuvuve-com2\n"
         "  " + program + " --com1 tcp:localhost:2323\n"
         "  " + program + " --com2 listen:7000 --com1 none\n";
}

// Works in stages so that a failure is simple to undo: the SPECs are parsed and compared before
// anything is opened, then the lines are opened, and only when all four exist are they attached
// and the exit procedure hooked. Earlier lines are closed first, so they are gone even when the
// new options are refused.
bool SetUpMachineLines(const MachineOptions& options, std::string& error,
                       const DefaultDevices& defaults) {
  CloseLines();
  Wiring& w = State();
  // Writing to a socket or pipe whose reader has gone, or past the file
  // size limit, must fail, not kill.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  std::array<LineSpec, 4> specs;
  for (int i = 0; i < 4; ++i) {
    if (options.Com[i].empty()) continue;
    std::string reason;
    if (!ParseLineSpec(options.Com[i], specs[i], reason)) {
      error = Refusal(i, options.Com[i], reason);
      return false;
    }
    for (int j = 0; j < i; ++j) {
      if (specs[i].Kind == LineKind::Device && specs[j].Kind == LineKind::Device &&
          SameDevice(specs[i].Path, specs[j].Path)) {
        error = Refusal(i, options.Com[i], "port in use: already wired to " + PortName(j));
        return false;
      }
    }
  }
  // Before any link is made: an end signal from here on removes it.
  InstallLineEndGuard();
  for (int i = 0; i < 4; ++i) {
    std::string reason;
    if (!options.Com[i].empty()) {
      w.Lines[i] = OpenLine(specs[i], reason);
      w.Kinds[i] = specs[i].Kind;
      if (!w.Lines[i]) {
        CloseLines();
        error = Refusal(i, options.Com[i], reason);
        return false;
      }
      continue;
    }
    // Unnamed: the PC's own port, opened only while the program has the
    // port open; nothing when another port has that device.
    bool taken = false;
    // All four SPECs are looked at, lower and higher ports alike: --com1 /dev/ttyS1 takes COM2's
    // default device, so an unnamed COM2 gets a NullLine.
    for (int j = 0; j < 4; ++j) {
      taken |= specs[j].Kind == LineKind::Device && SameDevice(specs[j].Path, defaults.Paths[i]);
    }
    if (!taken && !defaults.Paths[i].empty()) {
      w.Lines[i] = SerialDeviceLine::OnDemand(defaults.Paths[i], MakeHostSerialIo());
      w.Kinds[i] = LineKind::Device;
    } else {
      w.Lines[i] = std::make_unique<NullLine>();
      w.Kinds[i] = LineKind::None;
    }
  }
  // `none` is the UART's own "nothing attached", which the machine need not
  // advance at every boundary.
  for (int i = 0; i < 4; ++i) {
    // The NullLine stays in Lines though the UART is given nullptr, so every slot is filled after
    // a set-up.
    TheMachine().AttachLine(i + 1, w.Kinds[i] == LineKind::None ? nullptr : w.Lines[i].get());
    w.Devices[i] = dynamic_cast<const SerialDeviceLine*>(w.Lines[i].get());
  }
  // Hooked once: saving ExitProc again while it is MachineLinesExit would make the procedure its
  // own successor.
  if (!w.ExitInstalled) {
    w.SavedExit = ExitProc;
    ExitProc = MachineLinesExit;
    w.ExitInstalled = true;
  }
  return true;
}

// Keeps to an order: --help and --version are answered before a line is opened, and the
// machine-wide settings at the end are made only after the last step that can refuse. Each refusal
// returns with no line left open.
int ConfigureMachine(int argc, const char* const* argv, const char* version, int (*activePort)()) {
  const char* program = argc > 0 ? argv[0] : "zuvuve";
  if (const char* slash = std::strrchr(program, '/')) program = slash + 1;
  MachineOptions options;
  std::string error;
  if (!ParseMachineOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "%s: %s\n", program, Printable(error).c_str());
    return ExitBadOptions;
  }
  if (options.Help || options.Version) {
    if (options.Version) std::printf("%s %s\n", program, version);
    if (options.Help) std::fputs(MachineUsage(program).c_str(), stdout);
    return 0;
  }
  const int active = activePort ? activePort() : 0;
  if (!WireBareLine(options, active, error)) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return ExitBadOptions;
  }
  if (!SetUpMachineLines(options, error)) {
    std::fprintf(stderr, "%s: %s\n", program, Printable(error).c_str());
    return ExitBadOptions;
  }
  // Added after SetUpMachineLines, whose CloseLines empties Notes. The DefaultDevices{} matches
  // the default argument used just above.
  if (const std::string note = ActivePortNote(options, active, DefaultDevices{}); !note.empty()) {
    State().Notes.push_back(note);
  }
  for (const std::string& note : MachineStartNotes()) {
    std::fprintf(stderr, "%s: %s\n", program, note.c_str());
  }
  // The log comes once the UARTs have their lines, as its wrappers stand between the two; when it
  // fails, the lines already open must be closed.
  if (!options.Log.empty() && !StartCaptureLog(options.Log, options.LogTimestamps, error)) {
    std::fprintf(stderr, "%s: %s\n", program, Printable(error).c_str());
    ShutDownMachineLines();
    return ExitBadOptions;
  }
  SetLineEndMaps(options.Maps);
  if (options.ClockRate != 1) SetClockRate(options.ClockRate);
  SetAnsiConsole(options.Ansi);
  SetBackspaceByte(options.Backspace);
  SetQuickTurnaround(options.Fast);
  SetZmodemAutoStart(options.Zmodem);
  InstallHostIdle();
  return -1;
}

// Built anew from the open lines at each call, port by port, with the stored notes last; with no
// lines and no notes it is empty.
std::vector<std::string> MachineStartNotes() {
  std::vector<std::string> notes;
  // A pty's path is for the other program to open, a listener others can
  // reach is a warning (StartNotice).
  for (int i = 0; i < 4; ++i) {
    if (!State().Lines[i]) continue;
    const std::string notice = StartNotice(State().Kinds[i], *State().Lines[i]);
    if (!notice.empty()) notes.push_back(PortName(i) + " " + Printable(notice));
  }
  notes.insert(notes.end(), State().Notes.begin(), State().Notes.end());
  return notes;
}

// Goes on past an open port without a fixed mode, so the answer is for the lowest open port that
// has one.
std::string MachineLineStatus() {
  for (int n = 1; n <= 4; ++n) {
    if (!(TheMachine().Com(n).Mcr() & mcr::Out2)) continue;  // not opened by the program
    const SerialDeviceLine* device = State().Devices[n - 1];
    if (device && device->Fixed().Any()) return "host line " + host::DescribeMode(device->Mode());
  }
  return "";
}

// The pointer stays owned by Wiring and is dead after the next CloseLines. After a set-up a `none`
// port gives its line object, not nullptr.
LineBackend* MachineLine(int n) {
  if (n < 1 || n > 4) return nullptr;
  return State().Lines[n - 1].get();
}

void ShutDownMachineLines() {
  Wiring& w = State();
  // Unhooks only while MachineLinesExit is the one in ExitProc. With another procedure put there
  // since, writing SavedExit would drop that one, so the hook stays and ExitInstalled with it.
  if (w.ExitInstalled && ExitProc == MachineLinesExit) {
    ExitProc = w.SavedExit;
    w.ExitInstalled = false;
  }
  CloseLines();
}

}  // namespace pc
