// Display-side costs: console output per byte (plain and ANSI), a frame's diff, host key
// decoding per byte.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/console/AnsiConsole.h"
#include "platform/console/Console.h"
#include "platform/host/KeyDecoder.h"
#include "platform/Machine.h"
#include "platform/host/RendererModel.h"
#include "platform/console/Screen.h"

namespace {

std::string TextLines() {
  std::string line;
  for (int i = 0; i < 70; ++i) line += static_cast<char>('!' + (i * 7) % 90);
  line += "\r\n";
  std::string text;
  while (text.size() < 64 * 1024) text += line;
  return text;
}

// Console output of terminal text (70-column lines, CR LF, scrolling), with
// the machine's boundary at every byte as in the terminal loop.
void BM_ConsoleWrite(benchmark::State& state) {
  pc::TheMachine().Reset();
  pc::ResetScreen();
  pc::ResetConsole();
  ConsoleInit();
  Window(1, 1, 80, 24);
  const std::string text = TextLines();
  for (auto _ : state) {
    for (char c : text) ConsoleWrite(static_cast<uint8_t>(c));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ConsoleWrite);

// Lines through the ANSI console driver, each with the colour
// sequences `ls --color` writes (a bold blue number, text in one of seven
// colours, a reset): bytes per second of what the line brings.
void BM_AnsiConsoleWrite(benchmark::State& state) {
  pc::TheMachine().Reset();
  pc::ResetScreen();
  pc::ResetConsole();
  pc::SetAnsiConsole(true);
  ConsoleInit();
  Window(1, 1, 80, 24);
  std::string text;
  for (int n = 0; text.size() < 64 * 1024; ++n) {
    text += "\x1b[01;34m" + std::to_string(10000000 + n) + "\x1b[0m \x1b[" + std::to_string(31 + n % 7) + "m";
    for (int i = 0; i < 60; ++i) text += static_cast<char>('!' + (i * 7 + n) % 90);
    text += "\x1b[0m\r\n";
  }
  for (auto _ : state) {
    for (char c : text) ConsoleWrite(static_cast<uint8_t>(c));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  pc::ResetConsole();
}
BENCHMARK(BM_AnsiConsoleWrite);

// One frame's diff after a scroll (every row changed).
void BM_FrameDiffAfterScroll(benchmark::State& state) {
  pc::FrameDiff diff;
  pc::ScreenPage a, b;
  for (int y = 1; y <= pc::ScreenRows; ++y) {
    for (int x = 1; x <= pc::ScreenColumns; ++x) {
      a.At(x, y).Char = static_cast<uint8_t>('a' + (x + y) % 26);
      b.At(x, y).Char = static_cast<uint8_t>('a' + (x + y + 1) % 26);
    }
  }
  std::vector<pc::ChangedRun> runs;
  bool flip = false;
  for (auto _ : state) {
    diff.Diff(flip ? a : b, runs);
    flip = !flip;
    benchmark::DoNotOptimize(runs.data());
  }
}
BENCHMARK(BM_FrameDiffAfterScroll);

// Host key decoding of a paste mixed with key sequences.
void BM_KeyDecoder(benchmark::State& state) {
  std::string input;
  while (input.size() < 16 * 1024) input += "hello world\r\x1b[A\x1bOP\x1b[15;5~\xc3\xa9";
  const std::vector<uint8_t> bytes(input.begin(), input.end());
  std::vector<pc::HostKey> out;
  pc::KeyDecoder decoder;
  for (auto _ : state) {
    out.clear();
    decoder.Feed(bytes, 0, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_KeyDecoder);

}  // namespace

BENCHMARK_MAIN();
