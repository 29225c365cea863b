// Channel set-up: start-up values, each operation acting on its own port's
// field only, and ports outside 1 to 4 refused with nothing changed.
#include "transfer/Channel.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "transfer/private/ChannelTable.h"

namespace {

// The record's fields stay in their documented order.
static_assert(offsetof(XferChannel, Aborted) < offsetof(XferChannel, CrcMode));
// These checks hold the order of the fields at compile time, not their exact offsets or sizes. A
// field added to the record needs its own line here to be covered.
static_assert(offsetof(XferChannel, CrcMode) < offsetof(XferChannel, LongBlocks));
static_assert(offsetof(XferChannel, LongBlocks) < offsetof(XferChannel, Batch));
static_assert(offsetof(XferChannel, Batch) < offsetof(XferChannel, SendRestart));
static_assert(offsetof(XferChannel, SendRestart) < offsetof(XferChannel, RecvRestart));
static_assert(offsetof(XferChannel, RecvRestart) < offsetof(XferChannel, BlockSize));
static_assert(offsetof(XferChannel, BlockSize) < offsetof(XferChannel, AbortFn));
static_assert(offsetof(XferChannel, AbortFn) < offsetof(XferChannel, ProgressFn));
static_assert(offsetof(XferChannel, ProgressFn) < offsetof(XferChannel, SentNumber));
static_assert(offsetof(XferChannel, SentNumber) < offsetof(XferChannel, BlockNo));
static_assert(offsetof(XferChannel, BlockNo) < offsetof(XferChannel, Crc));
static_assert(offsetof(XferChannel, Crc) < offsetof(XferChannel, Sum));
static_assert(offsetof(XferChannel, Sum) < offsetof(XferChannel, Retries));
static_assert(offsetof(XferChannel, Retries) < offsetof(XferChannel, Errors));
static_assert(sizeof(XferResult) == 1);

// Gives the same answer as NeverAbort but is a different function. The tests compare hooks by
// address, so a channel that holds this one can be told from a freshly initialised one.
bool TestAbort() { return false; }
struct ProgressCall {
  uint16_t Port, Block, Retries, Errors;
};
// The hooks are plain function pointers and carry no state, so what they receive is kept in
// globals. These outlast a single test, which is why the test that counts calls clears the list
// first.
std::vector<ProgressCall> progressCalls;
void TestProgress(uint16_t port, uint16_t block, uint16_t retries, uint16_t errors) {
  progressCalls.push_back({port, block, retries, errors});
}
std::string lastName;
void TestFileName(uint16_t, std::string name) { lastName = std::move(name); }

// Compares field by field, as padding between the fields would make a comparison of raw memory
// unreliable. A field added to the record has to be added here too, or changes to it go unnoticed.
bool SameChannel(const XferChannel& a, const XferChannel& b) {
  return a.Aborted == b.Aborted && a.CrcMode == b.CrcMode && a.LongBlocks == b.LongBlocks &&
         a.Batch == b.Batch && a.SendRestart == b.SendRestart && a.RecvRestart == b.RecvRestart &&
         a.BlockSize == b.BlockSize && a.AbortFn == b.AbortFn && a.ProgressFn == b.ProgressFn &&
         a.SentNumber == b.SentNumber && a.BlockNo == b.BlockNo && a.Crc == b.Crc &&
         a.Sum == b.Sum && a.Retries == b.Retries && a.Errors == b.Errors;
}

// The file name hooks are kept in a table of their own beside the channels, so both are copied.
// Port p is at index p - 1.
struct Snapshot {
  XferChannel Channels[XferPortCount];
  FileNameHook Names[XferPortCount];
};

Snapshot Take() {
  Snapshot s{};
  for (int i = 0; i < XferPortCount; ++i) {
    s.Channels[i] = XferChannels[i];
    s.Names[i] = FileNameHooks[i];
  }
  return s;
}

class ChannelTest : public ::testing::Test {
 protected:
  // Every channel away from its start-up values, so that any operation that
  // acts shows.
  void SetUp() override {
    XferInit();
    for (uint16_t port = 1; port <= 4; ++port) {
      XferChannel& c = ChannelOf(port);
      c.SendRestart = false;
      c.RecvRestart = false;
      // Long blocks are on for ports 2 and 4, batch for 1 and 3. Each switch thus starts on for
      // some ports and off for others, so setting it either way changes something somewhere.
      c.LongBlocks = port % 2 == 0;
      c.Batch = port % 2 == 1;
      c.AbortFn = TestAbort;
      c.ProgressFn = TestProgress;
      // Gives the ports 7, 14, 21 and 28, so a record copied to the wrong port is noticed.
      c.BlockNo = static_cast<uint16_t>(port * 7);
      FileNameHookOf(port) = TestFileName;
    }
  }
  // Ports whose state differs from `before`.
  std::vector<int> Changed(const Snapshot& before) {
    std::vector<int> ports;
    for (int i = 0; i < XferPortCount; ++i) {
      if (!SameChannel(before.Channels[i], XferChannels[i]) ||
          before.Names[i] != FileNameHooks[i]) {
        ports.push_back(i + 1);
      }
    }
    return ports;
  }
};

TEST_F(ChannelTest, InitGivesEveryPortItsStartUpValues) {
  // SetUp has moved the channels away from their start-up values, so this second call shows that
  // initialising overwrites what is there and does not rely on fresh memory.
  XferInit();
  for (uint16_t port = 1; port <= 4; ++port) {
    const XferChannel& c = ChannelOf(port);
    EXPECT_EQ(c.AbortFn, NeverAbort) << port;
    EXPECT_EQ(c.ProgressFn, IgnoreProgress) << port;
    EXPECT_FALSE(c.Aborted);
    EXPECT_FALSE(c.LongBlocks);
    EXPECT_FALSE(c.Batch);
    EXPECT_TRUE(c.SendRestart);
    EXPECT_TRUE(c.RecvRestart);
    EXPECT_EQ(FileNameHookOf(port), IgnoreFileName) << port;
  }
}

// Done takes the file name hook as a separate argument because it is not a field of the channel.
// Operations without an answer report true from Apply, so the same loops can run them all.
struct Operation {
  const char* Name;
  bool HasResult;                       // the operation answers whether it took the port
  std::function<bool(uint16_t)> Apply;  // its answer, or true
  std::function<bool(const XferChannel&, FileNameHook)> Done;  // the effect shows
};

const Operation Operations[] = {
    {"XferSetAbortHook", true, [](uint16_t p) { return XferSetAbortHook(p, AlwaysAbort); },
     [](const XferChannel& c, FileNameHook) { return c.AbortFn == AlwaysAbort; }},
    {"XferSetProgressHook", true, [](uint16_t p) { return XferSetProgressHook(p, IgnoreProgress); },
     [](const XferChannel& c, FileNameHook) { return c.ProgressFn == IgnoreProgress; }},
    {"XferSetFileNameHook", true, [](uint16_t p) { return XferSetFileNameHook(p, IgnoreFileName); },
     [](const XferChannel&, FileNameHook h) { return h == IgnoreFileName; }},
    {"XferRestart", false, [](uint16_t p) { XferRestart(p); return true; },
     [](const XferChannel& c, FileNameHook) { return c.SendRestart && c.RecvRestart; }},
    {"XferSetLongBlocks on", false, [](uint16_t p) { XferSetLongBlocks(p, true); return true; },
     [](const XferChannel& c, FileNameHook) { return c.LongBlocks; }},
    {"XferSetLongBlocks off", false, [](uint16_t p) { XferSetLongBlocks(p, false); return true; },
     [](const XferChannel& c, FileNameHook) { return !c.LongBlocks; }},
    {"XferSetBatch on", false, [](uint16_t p) { XferSetBatch(p, true); return true; },
     [](const XferChannel& c, FileNameHook) { return c.Batch; }},
    {"XferSetBatch off", false, [](uint16_t p) { XferSetBatch(p, false); return true; },
     [](const XferChannel& c, FileNameHook) { return !c.Batch; }},
    {"XferForceAbort", false, [](uint16_t p) { XferForceAbort(p); return true; },
     [](const XferChannel& c, FileNameHook) { return c.AbortFn == AlwaysAbort; }},
};

TEST_F(ChannelTest, EachOperationActsOnItsOwnPortOnly) {
  for (const Operation& op : Operations) {
    for (uint16_t port = 1; port <= 4; ++port) {
      // Restores the fixture's values before each run; otherwise the effect of an earlier
      // operation could hide that a later one did nothing.
      SetUp();
      const Snapshot before = Take();
      EXPECT_TRUE(op.Apply(port)) << op.Name << " port " << port;
      EXPECT_TRUE(op.Done(ChannelOf(port), FileNameHookOf(port))) << op.Name << " port " << port;
      // The list may be empty: switching long blocks off on port 1 changes nothing, as they are
      // off already. Done proves the effect, and this loop only rules out the other ports.
      for (int other : Changed(before)) {
        EXPECT_EQ(other, port) << op.Name << " on port " << port << " changed port " << other;
      }
    }
  }
}

TEST_F(ChannelTest, PortsOutsideOneToFourAreRefusedAndNothingChanges) {
  for (const Operation& op : Operations) {
    // The values just outside the range on both sides, one further up and the largest a uint16_t
    // can hold.
    for (uint16_t port : {uint16_t{0}, uint16_t{5}, uint16_t{9}, uint16_t{0xFFFF}}) {
      const Snapshot before = Take();
      const bool accepted = op.Apply(port);
      // Without a result of its own, an operation's true comes from the wrapper in the table and
      // says nothing about the port; for those the unchanged snapshot is the whole test.
      if (op.HasResult) {
        EXPECT_FALSE(accepted) << op.Name << " port " << port;
      }
      EXPECT_TRUE(Changed(before).empty()) << op.Name << " port " << port;
    }
  }
}

// The forced abort works by replacing the port's abort hook, not by a flag. It therefore lasts
// over any number of polls and ends when another hook is installed; port 2 keeps the fixture's
// hook and goes on answering false.
TEST_F(ChannelTest, ForceAbortMakesTheNextAbortPollAnswerTrueUntilReplaced) {
  XferForceAbort(3);
  EXPECT_TRUE(ChannelOf(3).AbortFn());
  EXPECT_FALSE(ChannelOf(2).AbortFn());
  ASSERT_TRUE(XferSetAbortHook(3, NeverAbort));
  EXPECT_FALSE(ChannelOf(3).AbortFn());
}

TEST_F(ChannelTest, InstalledHooksAreCalledWithTheirArguments) {
  progressCalls.clear();
  // The four arguments all differ, so a swapped pair would show, and 300 would not survive being
  // cut to a byte.
  ChannelOf(2).ProgressFn(2, 300, 4, 17);
  ASSERT_EQ(progressCalls.size(), 1u);
  EXPECT_EQ(progressCalls[0].Port, 2);
  EXPECT_EQ(progressCalls[0].Block, 300);
  EXPECT_EQ(progressCalls[0].Retries, 4);
  EXPECT_EQ(progressCalls[0].Errors, 17);
  ASSERT_TRUE(XferSetFileNameHook(4, TestFileName));
  FileNameHookOf(4)(4, "C:\\DATA\\REPORT.TXT");
  EXPECT_EQ(lastName, "C:\\DATA\\REPORT.TXT");
}

}  // namespace
