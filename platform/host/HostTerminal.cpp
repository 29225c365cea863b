#include "platform/host/HostTerminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backends/FdStream.h"
#include "platform/backends/PtyLine.h"
#include "platform/host/KeyDecoder.h"
#include "platform/host/PlatformKeys.h"
#include "platform/console/Keyboard.h"
#include "platform/Machine.h"
#include "platform/host/Renderer.h"
#include "platform/dos/RunTime.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>  // last: its macros would clash with the headers above

namespace pc {

namespace {

volatile sig_atomic_t endSignal = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t stopAsked = 0;

// The handlers also write a byte to this pipe, which the idle policy polls:
// a signal that comes after the last boundary looked at the flags and before
// poll() blocks would otherwise wait for the next key or byte.
int wakePipe[2] = {-1, -1};
// Set before a handler writes its byte, so a sleep with no signal since the
// last one costs no read of the empty pipe.
volatile sig_atomic_t wakeWritten = 0;

void Wake() {
  const int saved = errno;
  wakeWritten = 1;
  if (wakePipe[1] >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = write(wakePipe[1], &byte, 1);
  }
  errno = saved;
}

void DrainWakePipe() {
  if (wakeWritten == 0) return;
  wakeWritten = 0;  // before the read: a byte written after it is read next time
  char bytes[64];
  while (wakePipe[0] >= 0 && read(wakePipe[0], bytes, sizeof bytes) > 0) {
  }
}

bool OpenWakePipe() {
  if (wakePipe[0] >= 0) return true;
  return pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) == 0;
}

void CloseWakePipe() {
  for (int& fd : wakePipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void OnEndSignal(int signo) {
  endSignal = signo;
  pumpsWanted = 1;
  Wake();
}
void OnResize(int) {
  resized = 1;
  pumpsWanted = 1;
  Wake();
}
void OnStop(int) {
  stopAsked = 1;
  pumpsWanted = 1;
  Wake();
}

// Gives the terminal back, stops the process, and takes the terminal again
// when it continues (defined with the host state below).
void StopUntilContinued();

constexpr int EndSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A crash gives the exit chain no chance; the ptys' links are removed and the
// terminal is put back as far as a signal handler can (modes, alternate
// screen, cursor, attributes), then the signal takes its default course.
constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct CrashRestore {
  termios modes{};
  bool haveModes = false;
  int inputFd = -1;
  int fd = -1;
  char text[256] = {};
  size_t length = 0;
};
CrashRestore crashRestore;

void OnCrash(int signo) {
  PtyLine::RemoveLinksNow();  // a link to a pty about to vanish would mislead the next start
  if (crashRestore.haveModes) tcsetattr(crashRestore.inputFd, TCSANOW, &crashRestore.modes);
  if (crashRestore.length > 0) {
    [[maybe_unused]] const ssize_t n =
        write(crashRestore.fd, crashRestore.text, crashRestore.length);
  }
  raise(signo);  // the handler was reset on entry: the default action follows
}
constexpr std::string_view MouseOn = "\x1b[?1000h\x1b[?1006h";
constexpr std::string_view MouseOff = "\x1b[?1006l\x1b[?1000l";

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// Host key bytes into the BIOS key buffer, and the end signals into Halt.
class InputPump final : public BoundaryPump {
 public:
  static constexpr uint32_t CheckEvery = 64;  // foreground boundaries between looks
  static constexpr size_t ReadSize = 256;
  // Keys beyond this many waiting stay in the host's tty buffer, so a huge
  // paste costs no memory here and flows as the program takes keys.
  static constexpr size_t MaxKeysWaiting = 4096;
  // Mouse events count while the UI kit's key reader waits for them, or has
  // just done so (a menu between two reads); a click in the terminal must not
  // turn up as a pick in the next menu.
  static constexpr uint64_t MouseListenMs = 500;

  void Start(int inputFd, int outputFd, Renderer* renderer, bool utf8, bool mouse) {
    fd_ = inputFd;
    outputFd_ = outputFd;
    renderer_ = renderer;
    mouse_ = mouse;
    decoder_ = KeyDecoder(KeyDecoderOptions{.Utf8 = utf8});
    ended_ = false;
    readerSeenMs_ = 0;
  }

  uint32_t Period() const override { return CheckEvery; }

  bool Pump() override {
    if (endSignal != 0 || ended_) EndProgram();
    if (stopAsked != 0) StopUntilContinued();
    if (resized != 0) Resize();
    const uint64_t now = HostNowMs();
    if (now == lastCheckMs_ && !force_ && !decoder_.DeadlineMs()) return false;  // same tick
    lastCheckMs_ = now;
    force_ = false;
    return Service(now);
  }

  // Reads what waits and decodes it; true when keys came in.
  bool Service(uint64_t nowMs) {
    keys_.clear();
    uint8_t bytes[ReadSize];
    while (KeysWaiting() < MaxKeysWaiting) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) break;
      if ((p.revents & POLLIN) == 0) {
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) ended_ = true;
        break;
      }
      const ssize_t n = read(fd_, bytes, sizeof bytes);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
      if (n <= 0) {  // the terminal has gone
        ended_ = true;
        break;
      }
      host::NoteRead(static_cast<size_t>(n), sizeof bytes);
      decoder_.Feed({bytes, static_cast<size_t>(n)}, nowMs, keys_);
      if (static_cast<size_t>(n) < sizeof bytes) break;
    }
    decoder_.Tick(nowMs, keys_);
    if (KeyReaderWaiting()) readerSeenMs_ = nowMs;
    const bool mouseWanted = mouse_ && readerSeenMs_ != 0 && nowMs - readerSeenMs_ <= MouseListenMs;
    for (const HostKey& key : keys_) {
      if (key.What == HostKey::Kind::Key) {
        // A key closes the platform's notes and still does what it does: at
        // a bootloader's "hit any key" prompt the first key is the one that
        // matters.
        if (renderer_->NotesShown()) renderer_->SetNotes({});
        if (auto notes = TakePlatformKey(key.Key)) {
          renderer_->SetNotes(std::move(*notes));
          continue;
        }
        PushKey(key.Key);
      } else if (mouseWanted) {
        PushMouse(key.Mouse);
      }
    }
    return !keys_.empty();
  }

  // Milliseconds until the decoder must look again, -1 when nothing is held.
  int DecoderWaitMs(uint64_t nowMs) const {
    const auto deadline = decoder_.DeadlineMs();
    if (!deadline) return -1;
    return *deadline > nowMs ? static_cast<int>(*deadline - nowMs) : 0;
  }

  // After a sleep: the next look reads input whatever the clock says.
  void CheckSoon() { force_ = true; }
  // After a sleep whose poll found no input: that was a look, as good as
  // one of ours at this tick.
  void Looked(uint64_t nowMs) { lastCheckMs_ = nowMs; }

 private:
  void EndProgram() {
    Machine& m = TheMachine();
    if (m.HandlerDepth() != 0 || !m.InterruptFlag()) {  // not in the middle of the driver
      pumpsWanted = 1;  // but at the first boundary after it
      return;
    }
    endSignal = 0;
    ended_ = false;
    Halt(SignalExitCode);
  }

  void Resize() {
    resized = 0;
    winsize size{};
    if (ioctl(outputFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      renderer_->Resize(size.ws_row, size.ws_col);
    }
  }

  Renderer* renderer_ = nullptr;
  KeyDecoder decoder_;
  std::vector<HostKey> keys_;
  uint64_t lastCheckMs_ = 0;
  uint64_t readerSeenMs_ = 0;  // when the key reader was last seen waiting
  int fd_ = 0;
  int outputFd_ = 1;
  bool mouse_ = false;
  bool ended_ = false;
  bool force_ = false;
};

struct HostState {
  bool running = false;
  bool atExitInstalled = false;
  HostTerminalOptions options;
  SCREEN* screen = nullptr;
  FILE* in = nullptr;
  FILE* out = nullptr;
  InputPump input;
  Renderer renderer;
  ExitProcedure savedExit = nullptr;
  struct sigaction savedEnd[std::size(EndSignals)] = {};
  struct sigaction savedResize = {};
  struct sigaction savedStop = {};
  struct sigaction savedCrash[std::size(CrashSignals)] = {};
  bool crashInstalled[std::size(CrashSignals)] = {};
};

HostState& State() {
  static HostState state;
  return state;
}

void InstallSignals() {
  HostState& s = State();
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnEndSignal;
  for (size_t i = 0; i < std::size(EndSignals); ++i)
    sigaction(EndSignals[i], &action, &s.savedEnd[i]);
  action.sa_handler = OnResize;
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, &s.savedResize);
  action.sa_handler = OnStop;
  sigaction(SIGTSTP, &action, &s.savedStop);
}

// Only where nobody (a sanitizer, a debugger's helper) handles the signal yet.
void InstallCrashHandlers() {
  HostState& s = State();
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnCrash;
  action.sa_flags = SA_RESETHAND;
  for (size_t i = 0; i < std::size(CrashSignals); ++i) {
    struct sigaction current {};
    sigaction(CrashSignals[i], nullptr, &current);
    s.crashInstalled[i] = current.sa_handler == SIG_DFL && !(current.sa_flags & SA_SIGINFO);
    if (s.crashInstalled[i]) sigaction(CrashSignals[i], &action, &s.savedCrash[i]);
  }
}

void AppendCapability(const char* name) {
  const char* text = tigetstr(name);
  if (text == nullptr || text == reinterpret_cast<char*>(-1)) return;
  const size_t n = std::strlen(text);
  if (crashRestore.length + n >= sizeof crashRestore.text) return;
  std::memcpy(crashRestore.text + crashRestore.length, text, n);
  crashRestore.length += n;
}

void PrepareCrashRestore(int fd, bool mouse) {
  crashRestore.fd = fd;
  crashRestore.length = 0;
  if (mouse) {
    std::memcpy(crashRestore.text, MouseOff.data(), MouseOff.size());
    crashRestore.length = MouseOff.size();
  }
  AppendCapability("sgr0");
  AppendCapability("cnorm");
  AppendCapability("rmcup");
}

void RestoreSignals() {
  HostState& s = State();
  for (size_t i = 0; i < std::size(CrashSignals); ++i) {
    if (s.crashInstalled[i]) sigaction(CrashSignals[i], &s.savedCrash[i], nullptr);
    s.crashInstalled[i] = false;
  }
  for (size_t i = 0; i < std::size(EndSignals); ++i)
    sigaction(EndSignals[i], &s.savedEnd[i], nullptr);
  sigaction(SIGWINCH, &s.savedResize, nullptr);
  sigaction(SIGTSTP, &s.savedStop, nullptr);
}

// A stop request (SIGTSTP: in raw mode it comes only from kill, as the
// suspend key is an ordinary key here) stops the process as the default
// action would, with the shell's terminal back meanwhile. On continuing, the
// size is looked at again and the whole screen is drawn anew, as the shell
// has used the terminal in between. In an orphaned process group the kernel
// drops the stop, and the screen simply comes back.
void StopUntilContinued() {
  stopAsked = 0;
  HostState& s = State();
  if (!s.running) return;
  s.renderer.HandBack();
  if (s.options.Mouse) WriteAll(s.options.OutputFd, MouseOff);
  endwin();
  struct sigaction stop {};
  sigemptyset(&stop.sa_mask);
  stop.sa_handler = SIG_DFL;
  struct sigaction ours {};
  sigaction(SIGTSTP, &stop, &ours);
  raise(SIGTSTP);  // the process stops here until SIGCONT
  sigaction(SIGTSTP, &ours, nullptr);
  if (s.options.Mouse) WriteAll(s.options.OutputFd, MouseOn);
  resized = 1;  // the next look takes the size and redraws everything
  TheMachine().PumpSoon();
}

void CloseFiles() {
  HostState& s = State();
  if (s.in) std::fclose(s.in);
  if (s.out) std::fclose(s.out);
  s.in = s.out = nullptr;
}

// The exit procedure in the run time's chain.
void HostTerminalExit() {
  ExitProc = State().savedExit;
  HostTerminalStop();
}

void StopAtExit() { HostTerminalStop(); }

bool HasCapability(const char* name) {
  const char* text = tigetstr(name);
  return text != nullptr && text != reinterpret_cast<char*>(-1) && *text != '\0';
}

bool CanAddressCursor() { return HasCapability("cup"); }

// The terminal's description says it reports the mouse.
bool HostHasMouse() { return HasCapability("kmous"); }

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

std::string& Refusal() {
  static std::string text;
  return text;
}

std::string TermName(const HostTerminalOptions& options) {
  if (options.TermType) return options.TermType;
  const char* term = std::getenv("TERM");
  return term ? term : "";
}

}  // namespace

const std::string& HostTerminalRefusal() { return Refusal(); }

bool HostTerminalStart(const HostTerminalOptions& options) {
  HostState& s = State();
  if (s.running) return true;
  Refusal().clear();
  if (!isatty(options.InputFd) || !isatty(options.OutputFd)) {
    Refusal() = "standard input and output must be a terminal";
    return false;
  }
  std::setlocale(LC_CTYPE, "");
  const bool utf8 = LocaleIsUtf8();
  s.in = fdopen(dup(options.InputFd), "r");
  s.out = fdopen(dup(options.OutputFd), "w");
  if (!s.in || !s.out) {
    Refusal() = std::string("cannot use the terminal: ") + std::strerror(errno);
    CloseFiles();
    return false;
  }
  crashRestore.inputFd = options.InputFd;
  crashRestore.haveModes = tcgetattr(options.InputFd, &crashRestore.modes) == 0;
  if (!OpenWakePipe()) {
    Refusal() = std::string("cannot set up signal handling: ") + std::strerror(errno);
    CloseFiles();
    return false;
  }
  // Our handlers go in first: ncurses leaves signals alone that are taken.
  // That matters for SIGTSTP most: ncurses would otherwise switch its own
  // stop handler off and on again around every screen update, two system
  // calls a frame.
  InstallSignals();
  const std::string term = TermName(options);
  s.screen = newterm(options.TermType, s.out, s.in);
  if (!s.screen) {
    Refusal() = term.empty() ? "TERM is not set: the terminal's type is needed to draw the screen"
                             : "unknown terminal type \"" + term + "\" (TERM): no terminfo entry";
  } else if (!CanAddressCursor()) {  // a dumb terminal would show garbage
    endwin();
    delscreen(s.screen);
    s.screen = nullptr;
    Refusal() = "the terminal type \"" + term +
                "\" (TERM) cannot move its cursor; a full-screen terminal is needed "
                "(xterm, linux, screen, tmux ...)";
  }
  if (!s.screen) {
    RestoreSignals();
    CloseWakePipe();
    CloseFiles();
    return false;
  }
  set_term(s.screen);
  raw();
  noecho();
  nonl();
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  typeahead(-1);  // input is ours: never hold output back because keys wait
  idlok(stdscr, TRUE);  // a scrolled screen goes out as a scroll, not as every line again
  // ncurses sends its buffer after every cursor move until the screen has
  // once been left and taken again: a frame with a new line would go out in
  // several writes. A leave and return before anything is drawn puts it in
  // its running state, where a frame is one write.
  endwin();
  doupdate();
  s.options = options;
  s.options.Mouse = options.Mouse && HostHasMouse();
  s.input.Start(options.InputFd, options.OutputFd, &s.renderer, utf8, s.options.Mouse);
  s.renderer.Start(utf8, options.OutputFd);
  if (s.options.Mouse) {
    WriteAll(options.OutputFd, MouseOn);
    SetMousePresent(true);
  }
  PrepareCrashRestore(options.OutputFd, s.options.Mouse);
  InstallCrashHandlers();
  TheMachine().AddPump(&s.input);
  TheMachine().AddPump(&s.renderer);
  s.savedExit = ExitProc;
  ExitProc = HostTerminalExit;
  if (!s.atExitInstalled) {
    std::atexit(StopAtExit);
    s.atExitInstalled = true;
  }
  endSignal = 0;
  resized = 0;
  stopAsked = 0;
  s.running = true;
  return true;
}

void HostTerminalStop() {
  HostState& s = State();
  if (!s.running) return;
  s.running = false;
  TheMachine().RemovePump(&s.input);
  TheMachine().RemovePump(&s.renderer);
  s.renderer.Stop();
  if (s.options.Mouse) {
    WriteAll(s.options.OutputFd, MouseOff);
    SetMousePresent(false);
  }
  curs_set(1);
  attrset(A_NORMAL);
  endwin();
  delscreen(s.screen);
  s.screen = nullptr;
  CloseFiles();
  RestoreSignals();
  CloseWakePipe();
  if (ExitProc == HostTerminalExit) ExitProc = s.savedExit;  // stopped outside the chain
}

bool HostTerminalRunning() { return State().running; }

void HostTerminalShowNotes(std::vector<std::string> lines) {
  if (State().running) State().renderer.SetNotes(std::move(lines));
}

void HostTerminalSetStatusField(int column, int width, std::string (*source)()) {
  if (State().running) State().renderer.SetStatusField(column, width, source);
}

int HostInputDescriptor() { return State().running ? State().options.InputFd : -1; }

int HostSignalDescriptor() { return State().running ? wakePipe[0] : -1; }

int HostTerminalSleepLimitMs() {
  HostState& s = State();
  if (!s.running) return -1;
  DrainWakePipe();
  if (resized != 0 || endSignal != 0) return 0;  // the next boundaries act on it
  const uint64_t now = HostNowMs();
  // Keys that wait need no look here: they end the sleep's poll at once.
  // A held-back ESC whose delay is over goes in now, though.
  if (s.input.DecoderWaitMs(now) == 0 && s.input.Service(now)) return 0;
  s.renderer.Service(now);  // after the sleep the idle logic has every pump run at once
  return s.input.DecoderWaitMs(now);
}

void HostTerminalWoke(bool inputReady, bool waited) {
  HostState& s = State();
  if (!s.running) return;
  const uint64_t now = HostNowMs();
  if (waited) s.renderer.Woke(now);
  if (inputReady) {
    s.input.CheckSoon();
  } else {
    s.input.Looked(now);
  }
}

}  // namespace pc
