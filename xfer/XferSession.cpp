#include "xfer/XferSession.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <cstdio>
#include <memory>

#include "platform/dos/DosClock.h"
#include "platform/host/Idle.h"
#include "platform/host/Printable.h"
#include "platform/Machine.h"
#include "platform/QuickTurnaround.h"
#include "platform/dos/RunTime.h"
#include "serial/Clock.h"
#include "serial/Com.h"
#include "transfer/Channel.h"

namespace xfertool {

namespace {

// COM1 as the terminal opens its ports: 2048-byte rings, DTR and RTS up.
constexpr uint16_t LineBaud = 19200;
constexpr int16_t RingSize = 2048;
// At the end, what is still queued gets this long to leave.
constexpr uint16_t DrainUnits = 2;

std::unique_ptr<pc::LineBackend>& Line() {
  static std::unique_ptr<pc::LineBackend> line;
  return line;
}
bool lineIsStdio = false;
volatile sig_atomic_t stopRequested = 0;
StopCause stopCause = StopCause::None;
bool carrierSeen = false;
// The silence bound, in host milliseconds (the clock rate applied).
int64_t silenceMs = 0;
uint32_t lastTaken = 0;  // bytes the engine had taken at the last look
int64_t lastHeardMs = 0;
ExitProcedure savedExit = nullptr;
ProgressShown progress;

// Read end watched by the idle sleep, written by the stop signal: a signal
// that comes after the last look at the flag but before the sleep's poll
// begins does not interrupt that poll, so it must wake it through this pipe
// (else the stop waits for the clock's next second, or for the line).
int stopPipe[2] = {-1, -1};

void OnStopSignal(int) {
  stopRequested = 1;
  if (stopPipe[1] >= 0) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(stopPipe[1], &byte, 1);
    errno = saved;
  }
}

// The far end of stdio counts as connected until its input ends; a TCP
// line's carrier is its connection, a device's is DCD.
int64_t HostMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Asked all through the engine's waits (the abort watch) and at its abort
// polls: cheap, and once true it stays true.
bool StopRequested() {
  if (stopCause != StopCause::None) return true;
  if (stopRequested) {
    stopCause = StopCause::Signal;
    return true;
  }
  const bool carrier = (ComModemStatus(static_cast<int16_t>(XferPort)) & MsrDcd) != 0;
  carrierSeen = carrierSeen || carrier;
  // stdio's carrier is up from the start; a listening TCP line's only once
  // a client came, so a line is hung up once its carrier was up and is gone.
  if (!carrier && (lineIsStdio || carrierSeen)) {
    stopCause = StopCause::HungUp;
    return true;
  }
  const int64_t now = HostMs();
  const uint32_t taken = XferBytesTaken(XferPort);
  if (taken != lastTaken || ComPending(static_cast<int16_t>(XferPort)).Received > 0) {
    lastTaken = taken;
    lastHeardMs = now;
  }
  if (now - lastHeardMs >= silenceMs) {
    stopCause = StopCause::Silence;
    return true;
  }
  return false;
}

void ShowProgress(uint16_t, uint16_t block, uint16_t retries, uint16_t errors) {
  progress.Block = block;
  progress.Retries = retries;
  progress.Errors = errors;
  if (!isatty(STDERR_FILENO)) return;
  std::fprintf(stderr, "\rblock %-5u retries %-3u errors %-5u", block, retries, errors);
  std::fflush(stderr);
  progress.Drawn = true;
}

// Runs after the driver's exit procedure has closed COM1: the host side of
// the line gets its settings back and its last output out.
void CloseLine() {
  ExitProc = savedExit;
  if (Line()) Line()->Shutdown();
  pc::TheMachine().AttachLine(XferPort, nullptr);
  Line().reset();
}

}  // namespace

bool StartSession(const XferOptions& options, std::string& error) {
  signal(SIGPIPE, SIG_IGN);  // a vanished reader must fail a write, not kill
  signal(SIGXFSZ, SIG_IGN);  // a file size limit must fail a write, not kill
  pc::SetClockRate(options.ClockRate);
  pc::SetQuickTurnaround(options.Fast);
  Line() = pc::OpenLine(options.Line, error);
  if (!Line()) {
    error = "--line " + options.LineText + ": " + error;
    return false;
  }
  lineIsStdio = options.Line.Kind == pc::LineKind::Stdio;
  if (const std::string notice = pc::StartNotice(options.Line.Kind, *Line()); !notice.empty()) {
    std::fprintf(stderr, "zuvuve-xfer: COM1 %s\n", pc::Printable(notice).c_str());
  }
  pc::TheMachine().AttachLine(XferPort, Line().get());
  savedExit = ExitProc;
  ExitProc = CloseLine;
  pc::InstallHostIdle();
  if (stopPipe[0] >= 0 || pipe2(stopPipe, O_NONBLOCK | O_CLOEXEC) == 0) {
    pc::TheHostIdle().AddDescriptor(stopPipe[0]);
  }
  for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, OnStopSignal);

  // As at the program's start: the driver, then the engine.
  ComDriverInit();
  XferInit();
  if (!ComOpen(static_cast<int16_t>(XferPort), LineBaud, 'N', 8, 1, RingSize, RingSize, true)) {
    error = "COM1 cannot be opened";
    CloseLine();
    return false;
  }
  const uint32_t rate = options.ClockRate == 0 ? 1 : options.ClockRate;
  silenceMs = static_cast<int64_t>(options.SilenceSeconds) * 1000 / rate;
  if (silenceMs < 1) silenceMs = 1;
  lastHeardMs = HostMs();
  lastTaken = XferBytesTaken(XferPort);
  XferSetAbortHook(XferPort, StopRequested);
  XferSetAbortWatch(XferPort, StopRequested);
  XferSetProgressHook(XferPort, ShowProgress);
  return true;
}

const ProgressShown& LastProgress() { return progress; }

StopCause WhyStopped() { return stopCause; }

const char* StopNote(StopCause cause) {
  switch (cause) {
    case StopCause::None: return "";
    case StopCause::Signal: return "ended by a signal";
    case StopCause::HungUp: return "the line hung up";
    case StopCause::Silence: return "the line was silent too long";
  }
  return "";
}

void EndSession(int status) {
  // The terminal program runs on after a transfer and its last answer leaves
  // by itself; a tool that ends at once must wait for it first.
  const ClockTime deadline = ClockAfter(DrainUnits);
  auto sending = [] {
    const ComBacklog backlog = ComPending(static_cast<int16_t>(XferPort));
    return backlog.Queued > 0 || backlog.Sending;
  };
  while (sending() && ClockBefore(deadline)) {
  }
  Halt(status);
}

}  // namespace xfertool
