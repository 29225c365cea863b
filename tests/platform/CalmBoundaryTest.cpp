// Calm boundaries: the boundaries at which only countdowns run are taken in
// bulk, and nothing a line or the driver sees may differ from a boundary
// that looks at everything. Each case records, by boundary number, when the
// line is pumped, asked for a byte and asked for its modem inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/IoPorts.h"
#include "platform/LineBackend.h"
#include "platform/Machine.h"
#include "platform/Uart8250.h"
#include "tests/support/MachineFixture.h"

namespace {

constexpr uint16_t Base = 0x3F8;
constexpr uint8_t Rbr = 0, Ier = 1, Mcr = 4, Lsr = 5, Msr = 6;

// Always has the next byte; records the boundary of every call.
class RecordingLine final : public pc::LineBackend {
 public:
  explicit RecordingLine(uint32_t period = 1) : period_(period) {}

  bool Pump() override {
    Pumps.push_back(Now());
    if (OnPump) OnPump();
    return std::exchange(MoveNext, false);
  }
  uint32_t PumpPeriod() const override { return period_; }
  bool Receive(pc::RxByte& out) override {
    Receives.push_back(Now());
    out.Value = next_++;
    return true;
  }
  bool Transmit(uint8_t) override {
    Transmits.push_back(Now());
    return true;
  }
  pc::ModemInputs ReadModemInputs() override {
    Looks.push_back(Now());
    return Inputs;
  }
  void SetModemOutputs(bool, bool) override {}
  int ApplyLineSettings(const pc::LineSettings&) override { return 0; }
  std::string Describe() const override { return "recording"; }

  static uint64_t Now() { return pc::TheMachine().BoundaryCount(); }

  std::vector<uint64_t> Pumps, Receives, Looks, Transmits;
  pc::ModemInputs Inputs{.Cts = true, .Dsr = true, .Dcd = true};
  bool MoveNext = false;  // the next Pump says the line moved
  std::function<void()> OnPump;

 private:
  uint32_t period_;
  uint8_t next_ = 0;
};

std::vector<uint64_t> Gaps(const std::vector<uint64_t>& at) {
  std::vector<uint64_t> gaps;
  for (size_t i = 1; i < at.size(); ++i) gaps.push_back(at[i] - at[i - 1]);
  return gaps;
}

class CalmTest : public testsupport::MachineTest {
 protected:
  void Attach(RecordingLine& line) { M().AttachLine(1, &line); }
  void TearDown() override { M().AttachLine(1, nullptr); }
  void Boundaries(int n) {
    for (int i = 0; i < n; ++i) M().Boundary();
  }
  uint8_t In(uint8_t offset) { return PortIn(static_cast<uint16_t>(Base + offset)); }
};

TEST_F(CalmTest, ModemInputsAreLookedAtEverySixteenthBoundaryWhileAByteWaits) {
  RecordingLine line;
  Attach(line);
  Boundaries(200);  // the first byte sits in RBR throughout
  ASSERT_EQ(line.Receives.size(), 1u);
  line.Looks.erase(line.Looks.begin());  // the one at attach
  ASSERT_GE(line.Looks.size(), 10u);
  EXPECT_EQ(Gaps(line.Looks), std::vector<uint64_t>(line.Looks.size() - 1, pc::Uart8250::ModemPollSteps));
  EXPECT_EQ(line.Pumps.size(), 200u) << "a line without a period is pumped at every boundary";
  EXPECT_EQ(M().BoundaryCount(), 200u);
}

TEST_F(CalmTest, AModemChangeTheLineDoesNotReportComesWithTheNextLook) {
  RecordingLine line;
  Attach(line);
  Boundaries(40);  // a byte waits in RBR, the calm running
  (void)In(Msr);
  const uint64_t lastLook = line.Looks.back();
  line.Inputs.Dcd = false;
  while (line.Looks.back() == lastLook && M().BoundaryCount() < lastLook + 100) M().Boundary();
  EXPECT_EQ(line.Looks.back(), lastLook + pc::Uart8250::ModemPollSteps);
  EXPECT_EQ(In(Msr) & (pc::msr::DeltaDcd | pc::msr::Dcd), pc::msr::DeltaDcd);
}

TEST_F(CalmTest, APumpThatSaysMovedHasTheInputsLookedAtThatBoundary) {
  RecordingLine line;
  Attach(line);
  (void)In(Msr);
  Boundaries(5);  // a byte in RBR, the calm running
  line.Inputs.Cts = false;
  line.MoveNext = true;
  M().Boundary();
  EXPECT_EQ(line.Looks.back(), M().BoundaryCount());
  EXPECT_EQ(In(Msr) & pc::msr::DeltaCts, pc::msr::DeltaCts);
}

struct PacingCase {
  const char* Name;
  int Pacing;
  int ReadAfter;  // boundaries between a byte's arrival and the RBR read
};

constexpr PacingCase PacingCases[] = {
    {"read at once, default pacing", pc::Uart8250::DefaultReceivePacing, 0},
    {"read a boundary later", pc::Uart8250::DefaultReceivePacing, 1},
    {"read after the pacing ran out", pc::Uart8250::DefaultReceivePacing, 7},
    {"long pacing, read at once", 40, 0},
    {"long pacing, read in the middle", 40, 17},
    {"pacing of one", 1, 0},
};

std::ostream& operator<<(std::ostream& out, const PacingCase& c) { return out << c.Name; }

class CalmPacingTest : public CalmTest, public ::testing::WithParamInterface<PacingCase> {};

// The RBR read is a port access, so a boundary of its own; the byte after it
// enters at the first boundary that both the pacing and the free RBR allow,
// and not one earlier.
TEST_P(CalmPacingTest, EachByteEntersAtTheBoundaryThePacingAllows) {
  const PacingCase& c = GetParam();
  RecordingLine line;
  Attach(line);
  M().Com(1).SetReceivePacing(c.Pacing);
  M().Boundary();
  ASSERT_EQ(line.Receives.size(), 1u);
  for (int byte = 1; byte <= 6; ++byte) {
    const uint64_t arrived = line.Receives.back();
    Boundaries(c.ReadAfter);
    (void)In(Rbr);
    const uint64_t readAt = M().BoundaryCount();
    const uint64_t due = std::max(arrived + static_cast<uint64_t>(c.Pacing), readAt + 1);
    while (M().BoundaryCount() < due) {
      ASSERT_EQ(line.Receives.size(), static_cast<size_t>(byte)) << c.Name << ": early";
      M().Boundary();
    }
    ASSERT_EQ(line.Receives.size(), static_cast<size_t>(byte + 1)) << c.Name << ": late";
    EXPECT_EQ(line.Receives.back(), due) << c.Name << ", byte " << byte;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CalmPacingTest, ::testing::ValuesIn(PacingCases));

struct PeriodCase {
  uint32_t Period;
  int SoonAfter;  // PumpSoon after this many boundaries; -1: never
  std::vector<uint64_t> Pumped;  // boundaries at which Pump ran, of the first 16
};

const PeriodCase PeriodCases[] = {
    {1, -1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    {4, -1, {1, 5, 9, 13}},
    {5, 7, {1, 6, 8, 13}},
    {0, -1, {}},
    {0, 3, {}},
};

std::ostream& operator<<(std::ostream& out, const PeriodCase& c) {
  return out << "period " << c.Period << ", PumpSoon after " << c.SoonAfter;
}

class PumpPeriodTest : public CalmTest, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(PumpPeriodTest, ALineIsPumpedAtItsPeriodAndAtOnceAfterPumpSoon) {
  const PeriodCase& c = GetParam();
  RecordingLine line(c.Period);
  Attach(line);
  for (int i = 0; i < 16; ++i) {
    if (i == c.SoonAfter) M().PumpSoon();
    M().Boundary();
  }
  EXPECT_EQ(line.Pumps, c.Pumped) << "period " << c.Period;
  EXPECT_EQ(line.Receives.size(), 1u) << "the byte waits in RBR";
}

INSTANTIATE_TEST_SUITE_P(Cases, PumpPeriodTest, ::testing::ValuesIn(PeriodCases));

TEST_F(CalmTest, APumpThatReadsRbrLetsTheNextByteInAtThatBoundary) {
  RecordingLine line;
  Attach(line);
  Boundaries(10);  // the pacing has run out; the first byte still waits
  ASSERT_EQ(line.Receives.size(), 1u);
  uint8_t got = 0xEE;
  line.OnPump = [&] {
    line.OnPump = nullptr;
    got = PortIn(Base + Rbr);  // a platform call inside the pump: a boundary of its own
  };
  M().Boundary();
  EXPECT_EQ(got, 0);
  EXPECT_EQ(M().BoundaryCount(), 12u);
  ASSERT_EQ(line.Receives.size(), 2u) << "the UART steps after its line's pump, at the same boundary";
  EXPECT_EQ(line.Receives.back(), 12u);
  Boundaries(40);
  line.Looks.erase(line.Looks.begin());
  EXPECT_EQ(Gaps(line.Looks), std::vector<uint64_t>(line.Looks.size() - 1, pc::Uart8250::ModemPollSteps))
      << "the modem look keeps its pace through the broken calm";
}

TEST_F(CalmTest, APumpThatReadsRbrDuringTheWaitKeepsThePacing) {
  RecordingLine line;
  Attach(line);
  constexpr int Pacing = 40;
  M().Com(1).SetReceivePacing(Pacing);
  M().Boundary();
  const uint64_t arrived = line.Receives.back();
  Boundaries(4);
  line.OnPump = [&] {
    line.OnPump = nullptr;
    (void)PortIn(Base + Rbr);
  };
  while (line.Receives.size() == 1 && M().BoundaryCount() < arrived + 2 * Pacing) M().Boundary();
  // The read inside the pump counted one more boundary, not a foreground one.
  EXPECT_EQ(line.Receives.back(), arrived + Pacing + 1);
}

// What the idle policy hears through a calm run: one word per boundary,
// the same as at boundaries that look at everything.
class CountingIdle final : public pc::IdlePolicy {
 public:
  void Quiet() override { Heard += 'q'; }
  void Active() override { Heard += 'a'; }
  void Polled() override { Heard += 'p'; }
  std::string Heard;
};

TEST_F(CalmTest, TheIdlePolicyHearsEveryCalmBoundary) {
  RecordingLine line;
  Attach(line);
  CountingIdle idle;
  M().SetIdlePolicy(&idle);
  M().PollBoundary();  // the byte arrives
  for (int i = 0; i < 50; ++i) i % 3 ? M().PollBoundary() : M().Boundary();
  M().SetIdlePolicy(nullptr);
  EXPECT_EQ(idle.Heard, "a" + std::string(50, 'q')) << "a byte waits in RBR: no Polled";
}

// A line that reads its bytes in Pump, as the host lines do: Arrive puts
// bytes in its buffer, and the next Pump says the line moved.
class PumpFedLine final : public pc::LineBackend {
 public:
  explicit PumpFedLine(bool declares) : declares_(declares) {}
  void Arrive(const std::string& bytes) {
    buffer_ += bytes;
    moved_ = true;
  }
  bool Pump() override { return std::exchange(moved_, false); }
  bool ReceivesOnlyAfterPump() const override { return declares_; }
  bool Receive(pc::RxByte& out) override {
    Receives.push_back(RecordingLine::Now());
    if (at_ == buffer_.size()) return false;
    out.Value = static_cast<uint8_t>(buffer_[at_++]);
    return true;
  }
  bool Transmit(uint8_t) override { return true; }
  pc::ModemInputs ReadModemInputs() override { return {.Cts = true, .Dsr = true, .Dcd = true}; }
  void SetModemOutputs(bool, bool) override {}
  int ApplyLineSettings(const pc::LineSettings&) override { return 0; }
  std::string Describe() const override { return "pump-fed"; }
  std::vector<uint64_t> Receives;

 private:
  bool declares_;
  bool moved_ = false;
  std::string buffer_;
  size_t at_ = 0;
};

TEST_F(CalmTest, ADryLineThatReceivesOnlyAfterPumpIsAskedAgainWhenItMoves) {
  PumpFedLine line(true);
  M().AttachLine(1, &line);
  Boundaries(30);
  EXPECT_EQ(line.Receives, std::vector<uint64_t>({1})) << "dry after the first ask";
  line.Arrive("hi");
  M().Boundary();  // its Pump says moved: the UART asks at once
  EXPECT_EQ(line.Receives.back(), 31u);
  EXPECT_EQ(In(Rbr), 'h');
  Boundaries(pc::Uart8250::DefaultReceivePacing);
  EXPECT_EQ(In(Rbr), 'i') << "the rest of the buffer comes at the line's pace";
  const size_t asked = line.Receives.size();
  Boundaries(30);
  EXPECT_EQ(line.Receives.size(), asked + 1) << "one ask finds it dry again";
}

TEST_F(CalmTest, ALineThatDoesNotSaySoIsAskedAtEveryBoundary) {
  PumpFedLine line(false);
  M().AttachLine(1, &line);
  Boundaries(30);
  EXPECT_EQ(line.Receives.size(), 30u);
}

TEST_F(CalmTest, TheIdlePolicyHearsTheSameWhetherTheLineSaysItReceivesOnlyAfterPump) {
  std::string heard[2];
  for (int declares = 0; declares < 2; ++declares) {
    PumpFedLine line(declares == 1);
    M().AttachLine(1, &line);
    CountingIdle idle;
    M().SetIdlePolicy(&idle);
    for (int i = 0; i < 60; ++i) {
      if (i == 20) line.Arrive("x");
      if (i == 21 + pc::Uart8250::DefaultReceivePacing) (void)In(Rbr);
      i % 4 ? M().PollBoundary() : M().Boundary();
    }
    M().SetIdlePolicy(nullptr);
    heard[declares] = idle.Heard;
    M().AttachLine(1, nullptr);
  }
  EXPECT_EQ(heard[1], heard[0]);
  EXPECT_NE(heard[0].find('p'), std::string::npos) << heard[0];
}

// A policy that lets the machine count `credit` quiet boundaries after each
// call: what it hears, with the untold ones put back in place, is what a
// policy that hears every boundary hears.
class CreditIdle final : public pc::IdlePolicy {
 public:
  explicit CreditIdle(uint32_t credit) : credit_(credit) {}
  void Quiet() override { Hear('q'); }
  void Active() override { Hear('a'); }
  void Polled() override { Hear('p'); }
  std::string Told() const { return Heard + std::string(QuietUntold, 'q'); }
  std::string Heard;
  int Calls = 0;

 private:
  void Hear(char word) {
    Heard += std::string(std::exchange(QuietUntold, 0), 'q') + word;
    ++Calls;
    QuietCredit = credit_;
  }
  uint32_t credit_;
};

TEST_F(CalmTest, QuietBoundariesThePolicyGaveCreditForAreCountedNotCalled) {
  // A byte every third boundary, read at once; the line dry after a few; a
  // foreground that polls the same round then: quiet, active and polled
  // boundaries all come.
  std::string heard[2];
  int calls[2] = {};
  for (const uint32_t credit : {0u, 5u}) {
    PumpFedLine line(true);
    M().AttachLine(1, &line);
    PortOut(Base + Ier, pc::ier::ReceivedData);
    CreditIdle idle(credit);
    M().SetIdlePolicy(&idle);
    line.Arrive("abcd");
    for (int i = 0; i < 80; ++i) {
      if (i == 40) line.Arrive("ef");
      if (M().Com(1).LsrPeek() & pc::lsr::DataReady) (void)In(Rbr);
      M().PollBoundary();
    }
    M().SetIdlePolicy(nullptr);
    heard[credit != 0] = idle.Told();
    calls[credit != 0] = idle.Calls;
    M().AttachLine(1, nullptr);
  }
  EXPECT_EQ(heard[1], heard[0]);
  EXPECT_NE(heard[0].find('a'), std::string::npos) << heard[0];
  EXPECT_NE(heard[0].find('q'), std::string::npos) << heard[0];
  EXPECT_NE(heard[0].find('p'), std::string::npos) << heard[0];
  EXPECT_LT(calls[1], calls[0]) << heard[0];
}

// Calm boundaries, and the boundary after them at which the next byte comes,
// against boundaries that look at everything (activity noted before each):
// the same line calls at the same boundaries and the same registers after
// each, whatever comes just before, at or after the byte: a port access that
// leaves the UART less room, a line change, PumpSoon, an RBR left unread.
struct Disturbance {
  const char* Name;
  std::function<void(RecordingLine&)> Act;  // right after a boundary
  bool StopReading = false;  // no RBR reads from then on
};

const Disturbance Disturbances[] = {
    {"THR written", [](RecordingLine&) { PortOut(Base + Rbr, 'x'); }},
    {"loopback on", [](RecordingLine&) { PortOut(Base + Mcr, pc::mcr::Dtr | pc::mcr::Rts | pc::mcr::Out2 | pc::mcr::Loop); }},
    {"DTR dropped", [](RecordingLine&) { PortOut(Base + Mcr, pc::mcr::Rts | pc::mcr::Out2); }},
    {"IER cleared", [](RecordingLine&) { PortOut(Base + Ier, 0); }},
    {"MSR read", [](RecordingLine&) { (void)PortIn(Base + Msr); }},
    {"DCD drops, the line says moved",
     [](RecordingLine& line) {
       line.Inputs.Dcd = false;
       line.MoveNext = true;
     }},
    {"CTS drops unannounced", [](RecordingLine& line) { line.Inputs.Cts = false; }},
    {"a pump that reads RBR",
     [](RecordingLine& line) {
       line.OnPump = [&line] {
         line.OnPump = nullptr;
         (void)PortIn(Base + Rbr);
       };
     }},
    {"PumpSoon", [](RecordingLine&) { pc::TheMachine().PumpSoon(); }},
    {"RBR no longer read", [](RecordingLine&) {}, true},
};

// A boundary pump with a period, as the host's input and renderer are.
class RecordingPump final : public pc::BoundaryPump {
 public:
  explicit RecordingPump(uint32_t period) : period_(period) {}
  bool Pump() override {
    Calls.push_back(RecordingLine::Now());
    return false;
  }
  uint32_t Period() const override { return period_; }
  std::vector<uint64_t> Calls;

 private:
  uint32_t period_;
};

struct Observed {
  std::vector<uint64_t> Pumps, Receives, Looks, Transmits, PumpCalls;
  std::vector<uint32_t> Registers;  // after each boundary: boundary count, IIR, LSR, PIC requests
  friend bool operator==(const Observed&, const Observed&) = default;
};

// 60 boundaries on a line pumped every `period` boundaries, with receive
// pacing `pacing`, the RBR read at every third, the disturbance after boundary
// `at`, and a boundary pump with pumpPeriod (0: none). With everyFull,
// activity is noted before every boundary.
Observed RunWith(const Disturbance& d, uint32_t period, int pacing, int at, bool everyFull,
                 uint32_t pumpPeriod) {
  testsupport::PowerOn();
  pc::Machine& m = pc::TheMachine();
  RecordingLine line(period);
  RecordingPump pump(pumpPeriod);
  if (pumpPeriod != 0) m.AddPump(&pump);
  m.AttachLine(1, &line);
  m.Com(1).SetReceivePacing(pacing);
  const auto access = [&](const std::function<void()>& act) {
    if (everyFull) m.NoteActivity();
    act();
  };
  access([] { PortOut(Base + Mcr, pc::mcr::Dtr | pc::mcr::Rts | pc::mcr::Out2); });
  access([] { PortOut(Base + Ier, pc::ier::Mask); });
  Observed run;
  bool reading = true;
  for (int t = 0; t < 60; ++t) {
    if (everyFull) m.NoteActivity();
    m.Boundary();
    const pc::Uart8250& uart = m.Com(1);
    run.Registers.push_back(static_cast<uint32_t>(m.BoundaryCount() << 24 | uart.IirPeek() << 16 |
                                                  uart.LsrPeek() << 8 | m.Pic().Irr()));
    if (t == at) {
      access([&] { d.Act(line); });
      reading = !d.StopReading;
    }
    if (reading && t % 3 == 2) access([] { (void)PortIn(Base + Rbr); });
  }
  run.Pumps = line.Pumps;
  run.Receives = line.Receives;
  run.Looks = line.Looks;
  run.Transmits = line.Transmits;
  run.PumpCalls = pump.Calls;
  m.RemovePump(&pump);
  m.AttachLine(1, nullptr);
  return run;
}

TEST(CalmAgainstFullTest, CalmBoundariesChangeNothingALineOrTheDriverSees) {
  for (const Disturbance& d : Disturbances) {
    for (const uint32_t period : {1u, 5u}) {
      for (const int pacing : {1, pc::Uart8250::DefaultReceivePacing, 7}) {
        for (const uint32_t pumpPeriod : {0u, 4u}) {
          for (int at = 0; at < 24; ++at) {
            const Observed calm = RunWith(d, period, pacing, at, false, pumpPeriod);
            const Observed full = RunWith(d, period, pacing, at, true, pumpPeriod);
            const std::string where = std::string(d.Name) + ", line period " + std::to_string(period) +
                                      ", pacing " + std::to_string(pacing) + ", pump period " +
                                      std::to_string(pumpPeriod) + ", after boundary " +
                                      std::to_string(at);
            ASSERT_EQ(calm.Receives, full.Receives) << where;
            ASSERT_EQ(calm.Looks, full.Looks) << where;
            ASSERT_EQ(calm.Pumps, full.Pumps) << where;
            ASSERT_EQ(calm.Transmits, full.Transmits) << where;
            ASSERT_EQ(calm.PumpCalls, full.PumpCalls) << where;
            ASSERT_EQ(calm.Registers, full.Registers) << where;
          }
        }
      }
    }
  }
}

}  // namespace
