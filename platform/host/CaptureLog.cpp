/*
 * Copies received bytes into a log file by standing a wrapper between each attached line and its
 * UART. A byte passes from LoggedLine::Receive to LogFile::Add, waits in memory, and reaches the
 * file through LogFile::Write. One static CaptureState owns the file and the wrappers, which share
 * that one LogFile. Starting puts the wrappers in; stopping takes them out before the file is
 * closed.
 */
#include "platform/host/CaptureLog.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/LineBackend.h"
#include "platform/Machine.h"
#include "platform/host/HostTerminal.h"
#include "platform/host/Printable.h"

namespace pc {

namespace {

constexpr size_t WriteAt = 16 * 1024;  // bytes that wait before a write without a sleep
constexpr uint8_t Lf = 10;

long long RealNowMs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

long long (*clockSource)() = nullptr;

std::string Stamp() {
  const long long ms = clockSource ? clockSource() : RealNowMs();
  const time_t seconds = static_cast<time_t>(ms / 1000);
  tm local{};
  localtime_r(&seconds, &local);
  char text[40];
  const size_t n = strftime(text, sizeof text, "[%Y-%m-%d %H:%M:%S", &local);
  // Padded to three digits, so 1005 ms ends in ".005".
  std::snprintf(text + n, sizeof text - n, ".%03d] ", static_cast<int>(ms % 1000));
  return text;
}

struct LogFile {
  // -1 means no log file: Add then drops its bytes and Write sends nothing.
  int Fd = -1;
  std::string Path;
  bool Timestamps = false;
  // Starts true, so the first byte of a session gets a stamp even if the file it is appended to
  // ends in mid-line.
  bool AtLineStart = true;
  std::string Waiting;
  std::string Failure;  // why the log stopped, "" while it writes

  void Add(uint8_t byte) {
    if (Fd < 0) return;
    // The stamp is taken when the first byte of a line comes, not at its line feed; an empty line
    // gets one too.
    if (Timestamps && AtLineStart) Waiting += Stamp();
    Waiting.push_back(static_cast<char>(byte));
    AtLineStart = byte == Lf;
    if (Waiting.size() >= WriteAt) Write();
  }

  // On a failing write the log stops; the note says why.
  void Write() {
    // write may take only part: with 100 bytes waiting and 60 taken, the next turn sends the
    // remaining 40.
    size_t done = 0;
    while (Fd >= 0 && done < Waiting.size()) {
      const ssize_t n = write(Fd, Waiting.data() + done, Waiting.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // The reason is fetched before close, which may change errno.
        Failure = n < 0 ? std::strerror(errno) : "nothing written";
        close(Fd);
        Fd = -1;
        HostTerminalShowNotes({"Capture log " + Printable(Path) + " stopped: " + Failure +
                               " (the terminal goes on)"});
        break;
      }
      done += static_cast<size_t>(n);
    }
    // Also after a failure, where the bytes not yet written are dropped.
    Waiting.clear();
  }

  void Close() {
    Write();
    // Write may just have failed and closed the file itself, hence the second look at Fd.
    if (Fd >= 0) close(Fd);
    Fd = -1;
  }
};

// Every call goes through to the line; received bytes are copied to the log
// while the port is open. (A new call of LineBackend goes through here too.)
class LoggedLine final : public LineBackend {
 public:
  LoggedLine(LineBackend& line, LogFile& log, bool open) : line_(line), log_(log), open_(open) {}

  LineBackend& Inner() const { return line_; }

  bool Pump() override { return line_.Pump(); }
  uint32_t PumpPeriod() const override { return line_.PumpPeriod(); }
  bool Receive(RxByte& out) override {
    // Nothing is logged unless the line really gave a byte; a closed port's bytes still reach the
    // UART.
    if (!line_.Receive(out)) return false;
    if (open_) log_.Add(out.Value);
    return true;
  }
  bool ReceivesOnlyAfterPump() const override { return line_.ReceivesOnlyAfterPump(); }
  bool Transmit(uint8_t byte) override { return line_.Transmit(byte); }
  ModemInputs ReadModemInputs() override { return line_.ReadModemInputs(); }
  void SetModemOutputs(bool dtr, bool rts) override { line_.SetModemOutputs(dtr, rts); }
  int ApplyLineSettings(const LineSettings& settings) override {
    return line_.ApplyLineSettings(settings);
  }
  void SetBreak(bool on) override { line_.SetBreak(on); }
  bool CarriesBreak() const override { return line_.CarriesBreak(); }
  void SetPortOpen(bool open) override {
    open_ = open;
    line_.SetPortOpen(open);
  }
  std::string Describe() const override { return line_.Describe(); }
  void AddWaits(std::vector<pollfd>& set) const override { line_.AddWaits(set); }
  int MaxSleepMs() const override { return line_.MaxSleepMs(); }
  void Flush() override {
    line_.Flush();
    log_.Write();
  }
  void WakeUp() override { line_.WakeUp(); }
  void Shutdown() override {
    log_.Write();
    line_.Shutdown();
  }

 private:
  // Neither is owned: the line and the log must both outlive the wrapper.
  LineBackend& line_;
  LogFile& log_;
  bool open_ = false;
};

struct CaptureState {
  LogFile Log;
  std::array<std::unique_ptr<LoggedLine>, 4> Wrappers;
  bool Running = false;
};

CaptureState& State() {
  static CaptureState state;
  return state;
}

}  // namespace

bool StartCaptureLog(const std::string& path, bool timestamps, std::string& error) {
  // A running log is taken down first, so that the lines found below are the real ones and not
  // wrappers of the last log.
  StopCaptureLog();
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    error = "cannot open the log " + path + ": " + std::strerror(errno);
    return false;
  }
  CaptureState& s = State();
  // A fresh LogFile clears the last session's Failure; the object stays at its address, so the
  // wrappers can hold a reference to it.
  s.Log = LogFile{};
  s.Log.Fd = fd;
  s.Log.Path = path;
  s.Log.Timestamps = timestamps;
  for (int n = 1; n <= 4; ++n) {
    Uart8250& uart = TheMachine().Com(n);
    if (!uart.Attached()) continue;
    LineBackend* line = uart.Line();
    // The port may already be open, and the wrapper would otherwise hear of it only at the next
    // change.
    const bool open = (uart.Mcr() & mcr::Out2) != 0;
    s.Wrappers[n - 1] = std::make_unique<LoggedLine>(*line, s.Log, open);
    TheMachine().AttachLine(n, s.Wrappers[n - 1].get());
  }
  s.Running = true;
  return true;
}

void StopCaptureLog() {
  CaptureState& s = State();
  if (!s.Running) return;
  for (int n = 1; n <= 4; ++n) {
    std::unique_ptr<LoggedLine>& wrapper = s.Wrappers[n - 1];
    if (!wrapper) continue;
    // The line is given back only where the wrapper is still attached; a line put there since then
    // stays.
    if (TheMachine().Com(n).Line() == wrapper.get()) TheMachine().AttachLine(n, &wrapper->Inner());
    // Destroyed only now that the UART no longer points to it.
    wrapper.reset();
  }
  s.Log.Close();
  s.Running = false;
}

bool CaptureLogRunning() { return State().Running; }

// Still there after StopCaptureLog; the next successful start clears it.
std::string CaptureLogFailure() { return State().Log.Failure; }

void SetCaptureLogClock(long long (*nowMs)()) { clockSource = nowMs; }

}  // namespace pc
