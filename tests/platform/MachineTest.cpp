// Interrupt delivery at platform boundaries.
#include "platform/Machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Cpu.h"
#include "platform/IoPorts.h"
#include "platform/backends/TestWire.h"
#include "tests/support/MachineFixture.h"

namespace {

std::vector<int> events;
bool flagInHandler = true;

void Com2Handler() {
  flagInHandler = InterruptsEnabled();
  events.push_back(3);
  (void)PortIn(0x2FA);  // ends the THRE cause
  PortOut(0x20, 0x20);
}

void Com1HandlerThatEnables() {
  events.push_back(4);
  (void)PortIn(0x3FA);
  EnableInterrupts();  // line 3 may now interrupt line 4's handler
  PortOut(0x2F9, 0x02);
  (void)PortIn(0x3FD);  // a boundary: line 3's request is delivered here
  events.push_back(40);
  DisableInterrupts();
  PortOut(0x20, 0x20);
}

class DeliveryTest : public testsupport::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    events.clear();
    flagInHandler = true;
  }
};

TEST_F(DeliveryTest, HandlerRunsWithTheFlagClearedAndTheFlagComesBack) {
  SetIntVec(0x0B, FarProc{Com2Handler, 0x2000, 0});
  PortOut(0x21, 0x00);
  PortOut(0x2FC, 0x08);
  DisableInterrupts();
  PortOut(0x2F9, 0x02);  // THRE cause at once
  M().Boundary();
  EXPECT_TRUE(events.empty()) << "nothing is delivered while IF is clear";
  EnableInterrupts();
  EXPECT_EQ(events, std::vector<int>({3}));
  EXPECT_FALSE(flagInHandler);
  EXPECT_TRUE(InterruptsEnabled());
  EXPECT_EQ(M().Pic().Isr(), 0);
}

TEST_F(DeliveryTest, HigherPriorityLineNestsInsideAHandlerThatEnables) {
  SetIntVec(0x0B, FarProc{Com2Handler, 0x2000, 0});
  SetIntVec(0x0C, FarProc{Com1HandlerThatEnables, 0x2000, 0x10});
  PortOut(0x21, 0x00);
  PortOut(0x2FC, 0x08);
  PortOut(0x3FC, 0x08);
  PortOut(0x3F9, 0x02);
  M().Boundary();
  EXPECT_EQ(events, std::vector<int>({4, 3, 40}));
}

TEST_F(DeliveryTest, UnclaimedRequestIsMaskedByTheBiosHandler) {
  PortOut(0x21, 0x00);
  PortOut(0x2FC, 0x08);
  PortOut(0x2F9, 0x02);
  M().Boundary();
  EXPECT_EQ(M().Pic().Imr() & 0x08, 0x08);
  EXPECT_EQ(M().Pic().Isr(), 0);
  EXPECT_EQ(M().Delivered(3), 1u);
}

}  // namespace

// What the idle policy hears: Polled only for a foreground going round the
// same loop of polls with nothing else happening and nothing in flight.
class RecordingIdle final : public pc::IdlePolicy {
 public:
  void Quiet() override { Heard.push_back('q'); }
  void Active() override { Heard.push_back('a'); }
  void Polled() override { Heard.push_back('p'); }
  std::string Heard;
};

// One round of a foreground loop, as a string of platform calls: 'P' a poll
// boundary (a key test, a clock read), 'B' any other full boundary, 'L' a
// light boundary (CLI or STI).
void RunRound(const char* round) {
  for (const char* c = round; *c; ++c) {
    if (*c == 'P') pc::TheMachine().PollBoundary();
    if (*c == 'B') pc::TheMachine().Boundary();
    if (*c == 'L') DisableInterrupts(), EnableInterrupts();
  }
}

// The longest run of Polled in a row: what the policy counts before a sleep.
size_t LongestPolledRun(const std::string& heard) {
  size_t best = 0, run = 0;
  for (char c : heard) {
    run = c == 'p' ? run + 1 : 0;
    best = std::max(best, run);
  }
  return best;
}

struct PollCase {
  const char* Name;
  const char* Round;  // repeated 12 times
  bool CanWait;       // whole rounds heard as Polled; else not even one round
};

constexpr PollCase PollCases[] = {
    {"a key test alone", "P", true},
    {"a key test and a modem status read (CLI, STI)", "PL", true},
    {"three clock reads and an empty ring", "PPP", true},
    {"clock reads around a byte taken from the ring", "PPPPPPL", false},
    // A timed wait for a byte: the date, the time and the date again, then a
    // look at the ring between CLI and STI; taking a byte adds the reading
    // of the next deadline to the round.
    {"a timed wait's clock reading and an empty ring", "PPPLL", true},
    {"a timed wait that takes a byte at every round", "PPPPPPLL", false},
    {"a key test and a console write", "PB", false},
};

class PollPatternTest : public testsupport::MachineTest,
                        public ::testing::WithParamInterface<PollCase> {};

TEST_P(PollPatternTest, OnlyARepeatedRoundOfEmptyPollsCanWait) {
  const PollCase& c = GetParam();
  RecordingIdle idle;
  M().SetIdlePolicy(&idle);
  constexpr int Rounds = 12;
  for (int i = 0; i < Rounds; ++i) RunRound(c.Round);
  M().SetIdlePolicy(nullptr);
  const size_t polls = static_cast<size_t>(std::count(c.Round, c.Round + std::strlen(c.Round), 'P'));
  const size_t run = LongestPolledRun(idle.Heard);
  if (c.CanWait) {
    EXPECT_GE(run, (Rounds - 2) * polls) << c.Name << ": " << idle.Heard;
  } else {
    EXPECT_LT(run, polls) << c.Name << ": " << idle.Heard;
  }
  EXPECT_EQ(idle.Heard.find('a'), std::string::npos) << "nothing happened";
}

INSTANTIATE_TEST_SUITE_P(Rounds, PollPatternTest, ::testing::ValuesIn(PollCases));

TEST_F(DeliveryTest, AByteNobodyHasTakenKeepsPollsFromWaiting) {
  pc::TestWire wire;
  M().AttachLine(1, &wire);
  RecordingIdle idle;
  M().SetIdlePolicy(&idle);
  wire.Send('x');
  M().PollBoundary();  // the byte enters RBR: a change
  for (int i = 0; i < 8; ++i) M().PollBoundary();
  EXPECT_EQ(idle.Heard.find('p'), std::string::npos) << "a byte waits in RBR: " << idle.Heard;
  EXPECT_EQ(PortIn(0x3F8), 'x');
  idle.Heard.clear();
  for (int i = 0; i < 8; ++i) M().PollBoundary();
  EXPECT_NE(idle.Heard.find('p'), std::string::npos) << "taken, and the line asked: " << idle.Heard;
  M().SetIdlePolicy(nullptr);
  M().AttachLine(1, nullptr);
}

TEST_F(DeliveryTest, AnInterruptAtALightBoundaryIsActivity) {
  SetIntVec(0x0B, FarProc{Com2Handler, 0x2000, 0});
  PortOut(0x21, 0x00);
  PortOut(0x2FC, 0x08);
  RecordingIdle idle;
  M().SetIdlePolicy(&idle);
  DisableInterrupts();
  PortOut(0x2F9, 0x02);  // a THRE cause, held back by the cleared flag
  idle.Heard.clear();
  EnableInterrupts();  // delivered here, at a light boundary
  ASSERT_EQ(events, std::vector<int>({3}));
  M().PollBoundary();
  M().SetIdlePolicy(nullptr);
  EXPECT_EQ(idle.Heard, "a");
}
