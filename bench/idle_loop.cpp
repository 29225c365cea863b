// A stand-in foreground for the idle figures (run by bench/idle.sh): the
// terminal loop's polling (KeyPressed, ComGetChar, ComModemStatus) on COM1,
// wired by the machine options given on the command line.
//
//   idle_loop idle    MACHINE-OPTIONS...  poll until SIGTERM, then report
//                                         CPU time and voluntary switches
//   idle_loop latency MACHINE-OPTIONS...  COM1 must be a pty: a helper
//                                         thread writes a byte to its slave
//                                         every 20 ms; report how long each
//                                         took to reach the driver's ring
//   idle_loop timedget [RATE] MACHINE-OPTIONS...  one ComTimedGet of 10
//                                         units on a silent COM1, the DOS
//                                         clock running RATE times fast;
//                                         report wakes per clock step
#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/DosClock.h"
#include "platform/host/Idle.h"
#include "platform/console/Keyboard.h"
#include "platform/host/MachineOptions.h"
#include "platform/backends/PtyLine.h"
#include "serial/Clock.h"
#include "serial/Com.h"

namespace {

using Clock = std::chrono::steady_clock;

volatile sig_atomic_t stopRequested = 0;
void OnStop(int) { stopRequested = 1; }

double CpuSeconds(const rusage& r) {
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// One pass of the terminal loop's polling, without the screen.
bool PollOnce(uint8_t& byte) {
  if (KeyPressed()) ReadKey();
  const bool got = ComGetChar(1, byte);
  ComModemStatus(1);
  return got;
}

int RunIdle() {
  rusage start{};
  getrusage(RUSAGE_SELF, &start);
  const auto t0 = Clock::now();
  uint64_t bytes = 0;
  uint8_t b = 0;
  while (!stopRequested) bytes += PollOnce(b);
  rusage end{};
  getrusage(RUSAGE_SELF, &end);
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cpu = CpuSeconds(end) - CpuSeconds(start);
  std::printf("idle: %.2f s wall, %.4f s cpu (%.3f%% of a core), %ld voluntary switches "
              "(%.2f/s), %llu bytes\n",
              wall, cpu, 100.0 * cpu / wall, end.ru_nvcsw - start.ru_nvcsw,
              static_cast<double>(end.ru_nvcsw - start.ru_nvcsw) / wall,
              static_cast<unsigned long long>(bytes));
  return 0;
}

int RunLatency(const std::string& slave, int samples) {
  std::atomic<int64_t> sentAtNs{0};
  std::atomic<bool> done{false};
  std::thread writer([&] {
    const int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int i = 0; i < samples && !done; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      sentAtNs = Clock::now().time_since_epoch().count();
      if (write(fd, "x", 1) != 1) break;
    }
    close(fd);
  });
  std::vector<double> us;
  uint8_t b = 0;
  while (static_cast<int>(us.size()) < samples && !stopRequested) {
    if (PollOnce(b)) {
      const int64_t now = Clock::now().time_since_epoch().count();
      us.push_back(static_cast<double>(now - sentAtNs.load()) / 1000.0);
    }
  }
  done = true;
  writer.join();
  std::sort(us.begin(), us.end());
  if (us.empty()) return 1;
  auto at = [&](double q) { return us[static_cast<size_t>(q * static_cast<double>(us.size() - 1))]; };
  std::printf("latency: %zu bytes, median %.0f us, p90 %.0f us, max %.0f us\n", us.size(),
              at(0.5), at(0.9), us.back());
  return 0;
}

int RunTimedGet() {
  constexpr uint16_t Units = 10;
  rusage start{};
  getrusage(RUSAGE_SELF, &start);
  const uint64_t sleeps0 = pc::TheHostIdle().Sleeps();
  const auto t0 = Clock::now();
  uint8_t b = 0;
  const bool got = ComTimedGet(1, Units, b);
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  rusage end{};
  getrusage(RUSAGE_SELF, &end);
  const long switches = end.ru_nvcsw - start.ru_nvcsw;
  const uint64_t sleeps = pc::TheHostIdle().Sleeps() - sleeps0;
  std::printf("timedget: %u units %s after %.2f s, %.4f s cpu, %llu sleeps, %ld voluntary "
              "switches: %.1f wakes per clock step\n",
              Units, got ? "got a byte" : "timed out", wall, CpuSeconds(end) - CpuSeconds(start),
              static_cast<unsigned long long>(sleeps), switches,
              static_cast<double>(switches) / Units);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: idle_loop idle|latency|timedget [RATE] MACHINE-OPTIONS...\n");
    return 2;
  }
  const std::string mode = argv[1];
  int first = 2;
  if (mode == "timedget" && argc > 2 && argv[2][0] != '-') pc::SetClockRate(std::atoi(argv[first++]));
  std::vector<const char*> args{argv[0]};
  for (int i = first; i < argc; ++i) args.push_back(argv[i]);
  const int status = pc::ConfigureMachine(static_cast<int>(args.size()), args.data(), "bench");
  if (status >= 0) return status;
  struct sigaction sa{};
  sa.sa_handler = OnStop;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  ComDriverInit();
  if (!ComOpen(1, 9600, 'N', 8, 1, 2048, 2048, true)) return 1;
  int rc = 1;
  if (mode == "idle") {
    rc = RunIdle();
  } else if (mode == "timedget") {
    rc = RunTimedGet();
  } else if (mode == "latency") {
    auto* pty = dynamic_cast<pc::PtyLine*>(pc::MachineLine(1));
    if (!pty) {
      std::fprintf(stderr, "latency needs --com1 pty\n");
    } else {
      rc = RunLatency(pty->SlavePath(), 250);
    }
  }
  ComCloseAll();
  pc::ShutDownMachineLines();
  return rc;
}
