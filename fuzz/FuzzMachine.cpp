#include "fuzz/FuzzMachine.h"

#include <dirent.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/console/Keyboard.h"
#include "platform/console/Screen.h"
#include "platform/dos/DosFiles.h"
#include "platform/dos/Heap.h"
#include "platform/dos/RunTime.h"
#include "serial/Com.h"
#include "transfer/Channel.h"

namespace fuzzsupport {

namespace {

// 2026-03-09 10:00:00: far from a day's end, so a run never crosses midnight.
constexpr pc::DosDateTime StartTime{2026, 3, 9, 10, 0, 0, 0};
constexpr int64_t MsPerSecond = 1000;
constexpr int64_t MsPerDay = 86'400'000;
constexpr int64_t StartMsOfDay = ((StartTime.Hour * 60 + StartTime.Minute) * 60 + StartTime.Second) * MsPerSecond;
// The clock's move at a read while bytes are on their way.
constexpr int64_t BusyStepMs = 1;

[[noreturn]] void ProgramEnded(int code) { Fail("the program ended (Halt or runtime error)", code); }

FuzzLine& Line() {
  static FuzzLine line;
  return line;
}

}  // namespace

void Fail(const char* what, long long detail) {
  std::fprintf(stderr, "fuzz failure: %s (%lld)\n", what, detail);
  std::abort();
}

int OpenDescriptors() {
  // One listing, open for the life of the process and read again from its
  // start: opening it afresh took a 32 KB buffer from the allocator (fresh
  // pages from the kernel under ASan) twice an input. Its own descriptor is
  // in every count alike.
  static DIR* const dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 0;
  rewinddir(dir);
  int n = 0;
  while (readdir(dir) != nullptr) ++n;
  return n;
}

bool Verbose() {
  static const bool verbose = std::getenv("FUZZ_VERBOSE") != nullptr;
  return verbose;
}

// --- FuzzLine ---

void FuzzLine::Load(std::span<const uint8_t> input) {
  bytes_.clear();
  ends_.clear();
  size_t at = 0;
  while (at < input.size()) {
    size_t length = static_cast<size_t>(input[at]) << 8;
    if (at + 1 < input.size()) length |= input[at + 1];
    at = std::min(at + 2, input.size());
    length = std::min(length, input.size() - at);
    bytes_.insert(bytes_.end(), input.begin() + static_cast<ptrdiff_t>(at),
                  input.begin() + static_cast<ptrdiff_t>(at + length));
    ends_.push_back(bytes_.size());
    at += length;
  }
  releasedReplies_ = 0;
  released_ = 0;
  next_ = 0;
  news_ = false;
}

void FuzzLine::Release() {
  if (!RepliesLeft()) return;
  released_ = ends_[releasedReplies_++];
  news_ = released_ != next_;
}

bool FuzzLine::Pump() { return std::exchange(news_, false); }

bool FuzzLine::Receive(pc::RxByte& out) {
  if (next_ == released_) return false;
  out = pc::RxByte{bytes_[next_++], 0};
  return true;
}

bool FuzzLine::Transmit(uint8_t byte) {
  if (Verbose() && FuzzMachine::Current() != nullptr) {
    std::fprintf(stderr, "sent %u at %lld ms\n", byte, static_cast<long long>(FuzzMachine::Current()->ElapsedMs()));
  }
  Release();
  if (news_) pc::TheMachine().PumpSoon();
  return true;
}

// --- FuzzClock ---

void FuzzClock::NewSecond() {
  const int64_t ofDay = StartMsOfDay + ms_;
  if (ofDay >= MsPerDay) Fail("the run reached midnight (virtual ms)", ms_);
  const int64_t seconds = ofDay / MsPerSecond;
  shown_ = StartTime;
  shown_.Hour = static_cast<uint8_t>(seconds / 3600);
  shown_.Minute = static_cast<uint8_t>(seconds / 60 % 60);
  shown_.Second = static_cast<uint8_t>(seconds % 60);
  shownBits_ = std::bit_cast<uint64_t>(shown_);
  // The run started on a whole second.
  secondEndMs_ = (ms_ / MsPerSecond + 1) * MsPerSecond;
}

pc::DosDateTime FuzzClock::Read() {
  if (ms_ >= secondEndMs_) NewSecond();
  // The hundredths into the last byte of the second shown, in a register:
  // set field by field, the date and time were taken apart and put together
  // again at every read.
  const auto hundredths = static_cast<uint64_t>((ms_ - (secondEndMs_ - MsPerSecond)) / 10);
  const auto t = std::bit_cast<pc::DosDateTime>(shownBits_ | hundredths << pc::HundredthsShift);
  ms_ = owner_.AllTaken() ? secondEndMs_ : ms_ + BusyStepMs;
  return t;
}

// --- FuzzMachine ---

FuzzMachine::FuzzMachine(std::span<const uint8_t> input) {
  // Counted afresh for each input: libFuzzer itself may open some between
  // inputs (the symbolizer's pipes when it reports a new function).
  descriptorsBefore_ = OpenDescriptors();
  static bool heapReady = false;
  if (!heapReady || pc::HeapBlocksInUse() != 0) {
    pc::HeapReset();
    heapReady = true;
  }
  for (int com = 1; com <= pc::ComCount; ++com) pc::TheMachine().AttachLine(com, nullptr);
  pc::TheMachine().Reset();
  ExitProc = nullptr;
  ExitCode = 0;
  pc::SetTerminateHook(ProgramEnded);
  pc::FilesReset();
  pc::ResetKeyboard();
  pc::ResetScreen();

  clock_.Start();
  pc::SetClockSource(&clock_);
  current_ = this;
  Line().Load(input);
  pc::TheMachine().AttachLine(Port, &Line());
  ComDriverInit();
  if (!ComOpen(Port, 2400, 'N', 8, 1, 2048, 2048, true)) Fail("the port did not open");
  XferInit();
  XferSetAbortHook(Port, AbortWhenLongDry);
}

FuzzMachine::~FuzzMachine() {
  current_ = nullptr;
  pc::SetClockSource(nullptr);
  pc::TheMachine().AttachLine(Port, nullptr);
}

bool FuzzMachine::AllTaken() {
  // The last bytes still pass through the UART and the receive ring at the
  // short step; only when the program has taken them all may time run fast.
  if (!Line().Drained() || !pc::TheMachine().Com(Port).Settled()) return false;
  // With nothing more coming the ring only empties, and a look skipped only
  // keeps the short step a little longer. A program takes a byte from it per
  // few reads, so a ring of n bytes is looked at again after n reads.
  if (ringUnseen_ > 0) {
    --ringUnseen_;
    return false;
  }
  const int16_t inRing = ComPending(static_cast<int16_t>(Port)).Received;
  if (inRing != 0) {
    ringUnseen_ = inRing;
    return false;
  }
  if (!dry_ && !Line().RepliesLeft()) {
    dry_ = true;
    dryAtMs_ = clock_.ElapsedMs();
  }
  return true;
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
