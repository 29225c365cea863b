// Received bytes through the whole emulated path: line backend -> UART ->
// 8259 -> ComEntry -> ComService -> receive ring -> ComGetChar.
#include <benchmark/benchmark.h>

#include "platform/LineBackend.h"
#include "platform/Machine.h"
#include "serial/Com.h"
#include "tests/support/MachineFixture.h"

namespace {

// A line that always has the next byte ready and takes whatever is sent.
class EndlessLine final : public pc::LineBackend {
 public:
  bool Receive(pc::RxByte& out) override {
    out.Value = next_++;
    return true;
  }
  bool Transmit(uint8_t) override { return true; }
  pc::ModemInputs ReadModemInputs() override { return {.Cts = true, .Dsr = true, .Dcd = true}; }
  void SetModemOutputs(bool, bool) override {}
  int ApplyLineSettings(const pc::LineSettings&) override { return 0; }
  std::string Describe() const override { return "endless"; }

 private:
  uint8_t next_ = 0;
};

void BM_ReceivePath(benchmark::State& state) {
  EndlessLine line;
  testsupport::PowerOn();
  pc::TheMachine().AttachLine(2, &line);
  ComDriverInit();
  ComOpen(2, 19200, 'N', 8, 1, 2048, 2048, true);
  uint8_t b = 0;
  uint64_t sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      while (!ComGetChar(2, b)) pc::TheMachine().Boundary();
      sum += b;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1000);
  ComClose(2, true);
  pc::TheMachine().AttachLine(2, nullptr);
}
BENCHMARK(BM_ReceivePath);

// A boundary with nothing due: a port open on a quiet line, the foreground
// polling.
class QuietLine final : public pc::LineBackend {
 public:
  bool Receive(pc::RxByte&) override { return false; }
  bool Transmit(uint8_t) override { return true; }
  pc::ModemInputs ReadModemInputs() override { return {.Cts = true, .Dsr = true, .Dcd = true}; }
  void SetModemOutputs(bool, bool) override {}
  int ApplyLineSettings(const pc::LineSettings&) override { return 0; }
  std::string Describe() const override { return "quiet"; }
};

void BM_QuietBoundary(benchmark::State& state) {
  QuietLine line;
  testsupport::PowerOn();
  pc::TheMachine().AttachLine(2, &line);
  ComDriverInit();
  ComOpen(2, 19200, 'N', 8, 1, 2048, 2048, true);
  for (auto _ : state) pc::TheMachine().Boundary();
  ComClose(2, true);
  pc::TheMachine().AttachLine(2, nullptr);
}
BENCHMARK(BM_QuietBoundary);

// A thousand such boundaries an iteration, and the same with a byte waiting
// in RBR (the driver's ring full, say, or the foreground busy elsewhere): the
// UART then only counts down its modem-input look.
void QuietRun(benchmark::State& state, pc::LineBackend& line) {
  testsupport::PowerOn();
  pc::TheMachine().AttachLine(1, &line);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) pc::TheMachine().Boundary();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000);
  pc::TheMachine().AttachLine(1, nullptr);
}

void BM_QuietBoundaries(benchmark::State& state) {
  QuietLine line;
  QuietRun(state, line);
}
BENCHMARK(BM_QuietBoundaries);

// The quiet line as a host line is: its bytes come only through its Pump,
// and it says so.
class PumpFedQuietLine final : public pc::LineBackend {
 public:
  bool ReceivesOnlyAfterPump() const override { return true; }
  bool Receive(pc::RxByte&) override { return false; }
  bool Transmit(uint8_t) override { return true; }
  pc::ModemInputs ReadModemInputs() override { return {.Cts = true, .Dsr = true, .Dcd = true}; }
  void SetModemOutputs(bool, bool) override {}
  int ApplyLineSettings(const pc::LineSettings&) override { return 0; }
  std::string Describe() const override { return "quiet, pump-fed"; }
};

void BM_QuietBoundariesPumpFed(benchmark::State& state) {
  PumpFedQuietLine line;
  QuietRun(state, line);
}
BENCHMARK(BM_QuietBoundariesPumpFed);

void BM_ByteWaitingBoundaries(benchmark::State& state) {
  EndlessLine line;
  QuietRun(state, line);
}
BENCHMARK(BM_ByteWaitingBoundaries);

}  // namespace

BENCHMARK_MAIN();
