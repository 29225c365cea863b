#include "fuzz/FuzzMachine.h"

#include <dirent.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "platform/dos/DosFiles.h"
#include "platform/dos/Heap.h"
#include "platform/console/Keyboard.h"
#include "platform/Machine.h"
#include "platform/dos/RunTime.h"
#include "platform/console/Screen.h"
#include "serial/Com.h"
#include "transfer/Channel.h"

namespace fuzzsupport {

namespace {

// 2026-03-09 10:00:00: far from a day's end, so a run never crosses midnight.
constexpr pc::DosDateTime Start{2026, 3, 9, 10, 0, 0, 0};
constexpr uint32_t FastStepMs = 1;
constexpr uint32_t IdleStepMs = 1000;
constexpr int SettlePumps = 256;

[[noreturn]] void ProgramEnded(int code) { Fail("the program ended (Halt or runtime error)", code); }

}  // namespace

void Fail(const char* what, long long detail) {
  std::fprintf(stderr, "fuzz failure: %s (%lld)\n", what, detail);
  std::abort();
}

int OpenDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 0;
  int n = 0;
  while (readdir(dir) != nullptr) ++n;
  closedir(dir);
  return n;
}

FuzzMachine::FuzzMachine(std::span<const uint8_t> input) {
  descriptorsBefore_ = OpenDescriptors();
  for (int com = 1; com <= pc::ComCount; ++com) pc::TheMachine().AttachLine(com, nullptr);
  pc::TheMachine().Reset();
  pc::HeapReset();
  ExitProc = nullptr;
  ExitCode = 0;
  pc::SetTerminateHook(ProgramEnded);
  pc::FilesReset();
  pc::ResetKeyboard();
  pc::ResetScreen();

  clock_.Set(Start);
  clock_.SetStepMs(FastStepMs);
  pc::SetClockSource(&clock_);

  size_t at = 0;
  while (at < input.size()) {
    size_t length = static_cast<size_t>(input[at]) << 8;
    if (at + 1 < input.size()) length |= input[at + 1];
    at += 2;
    length = std::min(length, input.size() - std::min(at, input.size()));
    replies_.emplace_back(input.begin() + static_cast<ptrdiff_t>(at),
                          input.begin() + static_cast<ptrdiff_t>(at + length));
    at += length;
  }
  wire_.OnPump = [this] { OnPump(); };
  wire_.OnTransmit = [this](uint8_t b) {
    if (std::getenv("FUZZ_VERBOSE")) std::fprintf(stderr, "sent %u at %lld ms\n", b, static_cast<long long>(clock_.ElapsedMs()));
    ReleaseReply();
  };
  pc::TheMachine().AttachLine(Port, &wire_);
  ComDriverInit();
  if (!ComOpen(Port, 2400, 'N', 8, 1, 2048, 2048, true)) Fail("the port did not open");
  XferInit();
  current_ = this;
  XferSetAbortHook(Port, AbortWhenLongDry);
  pc::TheMachine().SetIdlePolicy(this);
}

FuzzMachine::~FuzzMachine() {
  pc::TheMachine().SetIdlePolicy(nullptr);
  current_ = nullptr;
  pc::SetClockSource(nullptr);
  pc::TheMachine().AttachLine(Port, nullptr);
}

void FuzzMachine::ReleaseReply() {
  if (replies_.empty()) return;
  wire_.Send(replies_.front());
  replies_.pop_front();
  quietPumps_ = 0;
  clock_.SetStepMs(FastStepMs);
}

void FuzzMachine::OnPump() {
  // What the program sent is of no interest; keep the record small.
  if (wire_.Sent().size() > 4096) wire_.TakeSent();
  if (wire_.Unreceived() != 0 || ComPending(static_cast<int16_t>(Port)).Received != 0) {
    quietPumps_ = 0;
    return;
  }
  // The last bytes still pass through the UART and the receive ring at
  // 1 ms a read; only when the program has taken them all may time run
  // fast, until the next reply goes.
  if (++quietPumps_ != SettlePumps) return;
  clock_.SetStepMs(IdleStepMs);
  if (!dry_ && replies_.empty()) {
    dry_ = true;
    dryAtMs_ = clock_.ElapsedMs();
  }
}

void FuzzMachine::Polled() {
  // The clock started on a whole second, so this is the time to the next.
  constexpr int64_t MsPerSecond = 1000;
  clock_.Advance(MsPerSecond - clock_.ElapsedMs() % MsPerSecond);
}

int64_t FuzzMachine::DryMs() const { return dry_ ? clock_.ElapsedMs() - dryAtMs_ : 0; }

FuzzMachine* FuzzMachine::current_ = nullptr;

bool FuzzMachine::AbortWhenLongDry() {
  return current_ != nullptr && current_->DryMs() > UserGivesUpMs;
}

void FuzzMachine::Finish(int64_t maxDryMs) {
  if (DryMs() > maxDryMs) Fail("ran longer than the protocol's time-outs allow (ms)", DryMs());
  ComClose(Port, true);
  if (pc::HeapBlocksInUse() != 0) Fail("heap blocks still in use", pc::HeapBlocksInUse());
  const int descriptors = OpenDescriptors();
  if (descriptors != descriptorsBefore_) Fail("descriptors left open", descriptors - descriptorsBefore_);
  pc::FilesReset();
}

}  // namespace fuzzsupport
