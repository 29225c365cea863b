// What a host line costs the machine at each boundary while nothing comes
// (the price every busy-polling loop pays), and the throughput of a pty
// from its slave into the driver's ring.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/Machine.h"
#include "platform/backends/PtyLine.h"
#include "serial/Com.h"
#include "tests/support/MachineFixture.h"

namespace {

void BM_QuietBoundaryNothingAttached(benchmark::State& state) {
  testsupport::PowerOn();
  for (auto _ : state) pc::TheMachine().Boundary();
}
BENCHMARK(BM_QuietBoundaryNothingAttached);

void BM_QuietBoundaryWithPty(benchmark::State& state) {
  testsupport::PowerOn();
  std::string error;
  auto line = pc::PtyLine::Open("", error);
  pc::TheMachine().AttachLine(1, line.get());
  for (auto _ : state) pc::TheMachine().Boundary();
  pc::TheMachine().AttachLine(1, nullptr);
}
BENCHMARK(BM_QuietBoundaryWithPty);

void BM_PtyToRing(benchmark::State& state) {
  testsupport::PowerOn();
  std::string error;
  auto line = pc::PtyLine::Open("", error);
  pc::TheMachine().AttachLine(1, line.get());
  ComDriverInit();
  ComOpen(1, 9600, 'N', 8, 1, 8192, 2048, true);
  const int peer = open(line->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  const std::string chunk(1024, 'z');
  uint8_t b = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    if (write(peer, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) break;
    for (size_t got = 0; got < chunk.size();) {
      pc::TheMachine().Boundary();
      while (ComGetChar(1, b)) ++got;
    }
    bytes += static_cast<int64_t>(chunk.size());
  }
  state.SetBytesProcessed(bytes);
  ComClose(1, true);
  close(peer);
  pc::TheMachine().AttachLine(1, nullptr);
}
BENCHMARK(BM_PtyToRing);

}  // namespace

BENCHMARK_MAIN();
