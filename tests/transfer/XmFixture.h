#pragma once
// The machine for the Xmodem engine tests: COM1 open as the terminal opens
// it, a scripted peer on its test wire, the DOS clock virtual (1 ms a read,
// so a block's bytes pass well inside the engine's shortest wait), fresh
// channels, and a progress hook that records its calls.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

#include "tests/support/serial/DriverFixture.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/VirtualClock.h"
#include "transfer/Channel.h"
#include "transfer/private/ChannelTable.h"
#include "transfer/Xmodem.h"

namespace xmtest {

using testsupport::Bytes;

struct ProgressCall {
  uint16_t Port, Block, Retries, Errors;
  friend bool operator==(const ProgressCall&, const ProgressCall&) = default;
  friend std::ostream& operator<<(std::ostream& os, const ProgressCall& c) {
    return os << "(" << c.Port << ", " << c.Block << ", " << c.Retries << ", " << c.Errors << ")";
  }
};

inline std::vector<ProgressCall>& ProgressCalls() {
  static std::vector<ProgressCall> calls;
  return calls;
}
inline void RecordProgress(uint16_t port, uint16_t block, uint16_t retries, uint16_t errors) {
  ProgressCalls().push_back({port, block, retries, errors});
}

// An abort hook that answers true from its n-th poll on (n counted from 1).
inline int& AbortCountdown() {
  static int polls = 0;
  return polls;
}
inline bool AbortAtPoll() { return --AbortCountdown() <= 0; }

inline constexpr uint16_t Port = 1;

class XmTest : public testsupport::DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    clock_->Set(testsupport::At(2026, 3, 9, 10, 0, 0));
    clock_->SetStepMs(1);
    XferInit();
    OpenDefault(Port);
    ProgressCalls().clear();
    XferSetProgressHook(Port, RecordProgress);
    peer_ = std::make_unique<testsupport::ScriptedPeer>(Wire(Port), *clock_);
  }
  void TearDown() override { peer_.reset(); }

  pc::VirtualClock& Clock() { return *clock_; }
  testsupport::ScriptedPeer& Peer() { return *peer_; }
  XferChannel& Chan() { return ChannelOf(Port); }
  const Bytes& OnLine() { return Wire(Port).Sent(); }

 private:
  testsupport::ScopedVirtualClock clock_;
  std::unique_ptr<testsupport::ScriptedPeer> peer_;
};

// Shows bytes compactly when a comparison fails: the length, then where
// the two first differ.
inline testing::AssertionResult SameBytes(const Bytes& got, const Bytes& want) {
  if (got == want) return testing::AssertionSuccess();
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  auto at = [](const Bytes& b, size_t k) {
    return k < b.size() ? std::to_string(b[k]) : std::string("end");
  };
  return testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                     << "; first difference at " << i << ": got " << at(got, i)
                                     << ", want " << at(want, i);
}

// One step of a scripted exchange: what our side puts on the line, and the
// far end's answer to it ({}: no answer).
struct Exchange {
  Bytes Sent;
  Bytes Answer;
};
using Exchanges = std::vector<Exchange>;

inline Exchanges Times(int n, const Exchange& e) { return Exchanges(static_cast<size_t>(n), e); }
inline Exchanges Join(std::initializer_list<Exchanges> parts) {
  Exchanges out;
  for (const Exchanges& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace xmtest
