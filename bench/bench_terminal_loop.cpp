// The terminal's loop showing a flood: line backend -> UART -> 8259 -> the
// service -> receive ring -> ComGetChar -> console -> screen cells, with the
// key test and the modem-status look on every pass. No host terminal, no
// idle policy: what is left is the emulated PC and the loop's platform calls.
// The bench stands below the terminal, so the pass is written out here with
// the platform calls of the terminal's own (terminal/Terminal.cpp), in their
// order: KeyPressed, ComGetChar, for a byte ConsoleWrite, ConsoleFlush and
// ConsoleIoResult, then ComModemStatus.
// The flood is the one bench/display.sh sends: numbered lines of 78
// characters and CR LF, plain or coloured as `ls --color` writes them (shown
// with the ANSI console driver loaded).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/LineBackend.h"
#include "platform/Machine.h"
#include "platform/console/AnsiConsole.h"
#include "platform/console/Console.h"
#include "platform/console/Keyboard.h"
#include "platform/console/Screen.h"
#include "serial/Com.h"
#include "tests/support/MachineFixture.h"

namespace {

// Lines as display.sh writes them, n from 0.
std::string FloodText(bool coloured, int lines) {
  std::string abc = "abcdefghijklmnopqrstuvwxyz0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ.,;:-+*/=()[]{}<>!?";
  abc += abc;
  std::string text;
  char line[200];
  for (int n = 0; n < lines; ++n) {
    const std::string part = abc.substr(n % 80, 69);
    if (coloured) {
      std::snprintf(line, sizeof line, "\033[01;34m%08d\033[0m \033[%dm%s\033[0m\r\n", n, 31 + n % 7,
                    part.c_str());
    } else {
      std::snprintf(line, sizeof line, "%08d %s\r\n", n, part.c_str());
    }
    text += line;
  }
  return text;
}

constexpr int16_t Port = 2;
constexpr int16_t RingSize = 2048;

// Gives the flood round and round; Give(n) hands out n more bytes.
class FloodLine final : public pc::LineBackend {
 public:
  explicit FloodLine(std::string text) : text_(std::move(text)) {}
  bool Receive(pc::RxByte& out) override {
    if (left_ == 0) return false;
    --left_;
    out.Value = static_cast<uint8_t>(text_[at_]);
    out.Errors = 0;
    if (++at_ == text_.size()) at_ = 0;
    return true;
  }
  bool Transmit(uint8_t) override { return true; }
  pc::ModemInputs ReadModemInputs() override { return {.Cts = true, .Dsr = true, .Dcd = true}; }
  void SetModemOutputs(bool, bool) override {}
  int ApplyLineSettings(const pc::LineSettings&) override { return 0; }
  std::string Describe() const override { return "flood"; }
  void Give(uint64_t bytes) { left_ = bytes; }

 private:
  std::string text_;
  size_t at_ = 0;
  uint64_t left_ = 0;
};

// The terminal's passes until `bytes` received bytes are on the screen.
void ShowBytes(uint64_t bytes) {
  uint64_t shown = 0;
  while (shown < bytes) {
    if (KeyPressed()) KbdGetKey();
    uint8_t b = 0;
    if (ComGetChar(Port, b)) {
      ConsoleWrite(b);
      ConsoleFlush();
      if (ConsoleIoResult() != 0) std::abort();
      ++shown;
    }
    benchmark::DoNotOptimize(ComModemStatus(Port));
  }
}

void RunFlood(benchmark::State& state, bool coloured) {
  FloodLine line(FloodText(coloured, 1000));
  testsupport::PowerOn();
  pc::ResetConsole();
  ConsoleInit();
  pc::SetAnsiConsole(coloured);
  pc::TheMachine().AttachLine(Port, &line);
  ComDriverInit();
  Window(1, 1, 80, 24);
  ComOpen(Port, 2400, 'N', 8, 1, RingSize, RingSize, true);
  constexpr uint64_t BytesPerRound = 100000;
  for (auto _ : state) {
    line.Give(BytesPerRound);
    ShowBytes(BytesPerRound);
  }
  benchmark::DoNotOptimize(pc::Visible().Cells[0][0]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BytesPerRound));
  ComClose(Port, true);
  pc::TheMachine().AttachLine(Port, nullptr);
  pc::SetAnsiConsole(false);
}

void BM_TerminalFlood(benchmark::State& state) { RunFlood(state, false); }
BENCHMARK(BM_TerminalFlood)->Unit(benchmark::kMillisecond);

void BM_TerminalFloodAnsi(benchmark::State& state) { RunFlood(state, true); }
BENCHMARK(BM_TerminalFloodAnsi)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
