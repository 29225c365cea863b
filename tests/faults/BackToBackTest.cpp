// Our sender against our receiver through a line that corrupts, drops,
// duplicates and delays bytes: COM1 sends, COM2 receives, on one machine
// (tests/faults/TwoSides.h), at byte fault rates of 0.1% and 1%. Every CRC
// transfer must either complete with identical content or end with a
// failure result (and, for Ymodem, leave no partial file); a damaged file
// reported as received is the fault these tests look for. Each case runs a
// fixed set of seeds; ZUVUVE_FAULT_SEEDS=N runs N per case instead
// (ZUVUVE_FAULT_SEED=K only the K-th of them), and each case prints its
// completion rate and retry counts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/dos/DosFiles.h"
#include "platform/dos/Heap.h"
#include "serial/Com.h"
#include "tests/faults/FaultyLink.h"
#include "tests/faults/TwoSides.h"
#include "tests/support/serial/DriverFixture.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/VirtualClock.h"
#include "transfer/Channel.h"
#include "transfer/private/ChannelTable.h"
#include "transfer/Xmodem.h"
#include "transfer/Ymodem.h"
#include "transfer/Zmodem.h"

namespace {

using testsupport::Bytes;

constexpr uint16_t SenderPort = 1;
constexpr uint16_t ReceiverPort = 2;
constexpr uint8_t Padding = 0x1A;
// The user gives up on a transfer after this much virtual time (a receiver
// that heard one EOT waits for the second until then).
constexpr int64_t UserPatienceMs = 20 * 60 * 1000;

enum class Protocol { Xmodem, Xmodem1K, Ymodem, Zmodem };

struct Case {
  const char* Name;
  Protocol Proto;
  double Rate;
  int Seeds;
  friend std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.Name; }
};

const Case Cases[] = {
    {"Xmodem_0p1", Protocol::Xmodem, 0.001, 3},  {"Xmodem_1p0", Protocol::Xmodem, 0.01, 3},
    {"Xmodem1K_0p1", Protocol::Xmodem1K, 0.001, 3}, {"Xmodem1K_1p0", Protocol::Xmodem1K, 0.01, 3},
    {"Clean_Xmodem1K", Protocol::Xmodem1K, 0.0, 1}, {"Clean_Ymodem", Protocol::Ymodem, 0.0, 1},
    {"Ymodem_0p1", Protocol::Ymodem, 0.001, 2},  {"Ymodem_1p0", Protocol::Ymodem, 0.01, 2},
    {"Clean_Zmodem", Protocol::Zmodem, 0.0, 1},  {"Zmodem_0p1", Protocol::Zmodem, 0.001, 4},
    {"Zmodem_1p0", Protocol::Zmodem, 0.01, 2},
};

Bytes Content(size_t n, uint64_t seed) {
  std::mt19937_64 random(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(random());
  return b;
}

int64_t& RunStartMs() {
  static int64_t ms = 0;
  return ms;
}
pc::VirtualClock*& RunClock() {
  static pc::VirtualClock* clock = nullptr;
  return clock;
}
// Failures counted by the progress hook across every reception and send
// of a run (a channel's Errors starts again with each file of a batch).
struct RetryTally {
  uint16_t Last = 0;
  uint32_t Total = 0;
};
RetryTally Tallies[3];
void Tally(uint16_t port, uint16_t blockNo, uint16_t retries, uint16_t errors) {
  if (getenv("ZUVUVE_FAULT_TRACE") != nullptr) {
    std::fprintf(stderr, "%lld result progress port %u block %u retries %u errors %u\n",
                 static_cast<long long>(RunClock()->ElapsedMs()), port, blockNo, retries, errors);
  }
  RetryTally& t = Tallies[port];
  if (errors > t.Last) t.Total += errors - t.Last;
  t.Last = errors;
}

bool UserGivesUp() { return RunClock()->ElapsedMs() - RunStartMs() > UserPatienceMs; }

struct Outcome {
  bool SenderOk = false;
  bool ReceiverOk = false;
  bool Identical = false;
  std::string Detail;      // what is wrong, if anything
  std::string Difference;  // where received data differs from what was sent
  std::string History;     // each side's results, call by call
  uint32_t ReceiverErrors = 0;
  uint32_t SenderErrors = 0;
};

class BackToBackTest : public testsupport::DriverTest, public testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    clock_->Set(testsupport::At(2026, 3, 9, 10, 0, 0));
    clock_->SetStepMs(1);
    RunClock() = &*clock_;
  }
  void TearDown() override { RunClock() = nullptr; }


  Outcome RunXmodem(faults::FaultyLink& link, bool longBlocks, uint64_t seed);
  Outcome RunYmodem(faults::FaultyLink& link, uint64_t seed, bool zmodem = false);

  // Each seed starts at the same time of day, so that one seed alone runs
  // exactly as it does among the others.
  void Wire(faults::FaultyLink& link) {
    clock_->Set(testsupport::At(2026, 3, 9, 10, 0, 0));
    link.TraceLabel = [this] { return TimeLabel(); };
    M().AttachLine(SenderPort, &link.End(0));
    M().AttachLine(ReceiverPort, &link.End(1));
    OpenDefault(SenderPort);
    OpenDefault(ReceiverPort);
    XferInit();
    XferSetAbortHook(SenderPort, UserGivesUp);
    XferSetAbortHook(ReceiverPort, UserGivesUp);
    XferSetProgressHook(SenderPort, Tally);
    XferSetProgressHook(ReceiverPort, Tally);
    Tallies[SenderPort] = Tallies[ReceiverPort] = RetryTally{};
    RunStartMs() = clock_->ElapsedMs();
    heapBefore_ = pc::HeapBlocksInUse();
  }
  void Unwire(Outcome& out) {
    out.SenderErrors = Tallies[SenderPort].Total;
    out.ReceiverErrors = Tallies[ReceiverPort].Total;
    EXPECT_EQ(pc::HeapBlocksInUse(), heapBefore_) << "heap blocks left by the transfer";
    ComClose(SenderPort, true);
    ComClose(ReceiverPort, true);
    M().AttachLine(SenderPort, &DriverTest::Wire(SenderPort));
    M().AttachLine(ReceiverPort, &DriverTest::Wire(ReceiverPort));
  }

  // Bytes on the line or waiting in either ring: the clock runs slowly.
  bool LineBusy(const faults::FaultyLink& link) {
    if (link.Busy()) return true;
    for (uint16_t port : {SenderPort, ReceiverPort}) {
      const ComBacklog b = ComPending(static_cast<int16_t>(port));
      if (b.Received > 0 || b.Queued > 0) return true;
    }
    return false;
  }

  // The time of day as minutes:seconds.milliseconds past 10:00.
  std::string TimeLabel() {
    const int64_t ms = clock_->ElapsedMs();
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
                  static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
    return text;
  }
  // One entry of a side's results; traced with the line's bytes.
  void Note(Outcome& out, const std::string& entry) {
    out.History += entry + " ";
    if (getenv("ZUVUVE_FAULT_TRACE") != nullptr) std::fprintf(stderr, "%s result %s\n", TimeLabel().c_str(), entry.c_str());
  }

  testsupport::ScopedVirtualClock clock_;
  uint32_t heapBefore_ = 0;
};

Outcome BackToBackTest::RunXmodem(faults::FaultyLink& link, bool longBlocks, uint64_t seed) {
  const Bytes sent = Content(longBlocks ? 6000 : 3000, seed);
  const size_t piece = longBlocks ? 1024 : 128;
  Bytes padded = sent;
  padded.resize((sent.size() + piece - 1) / piece * piece, Padding);
  Bytes received;
  Outcome out;
  Wire(link);
  faults::TwoSides sides(*clock_, [&] { return LineBusy(link); });
  sides.Run(
      [&] {
        XferSetLongBlocks(SenderPort, longBlocks);
        XferResult r = XferOk;
        for (size_t at = 0; at < padded.size() && r == XferOk; at += piece) {
          r = XmSendBlock(SenderPort, padded.data() + at);
          Note(out, "S" + std::to_string(at / piece + 1) + ":" + std::to_string(r) + "/" +
                        std::to_string(ChannelOf(SenderPort).Errors));
        }
        if (r == XferOk) r = XmSendEnd(SenderPort);
        out.SenderOk = r == XferOk;
      },
      [&] {
        XferRestart(ReceiverPort);
        uint8_t response = 'C';
        uint8_t buffer[1024];
        for (;;) {
          uint16_t count = 0;
          const XferResult r = XmReceiveBlock(ReceiverPort, buffer, count, 2, response);
          Note(out, "R" + std::to_string(r) + (r == XferOk ? "#" + std::to_string(count) : "") + "/" +
                        std::to_string(ChannelOf(ReceiverPort).BlockNo));
          if (r == XferOk) {
            received.insert(received.end(), buffer, buffer + count);
          } else if (r != XferDuplicate) {
            out.ReceiverOk = r == XferEndOfTransmission;
            break;
          }
        }
      });
  out.Identical = received == padded;
  if (!out.Identical) {
    size_t i = 0;
    while (i < received.size() && i < padded.size() && received[i] == padded[i]) ++i;
    out.Difference = "; received " + std::to_string(received.size()) + " bytes of " +
                     std::to_string(padded.size()) + ", first difference at " + std::to_string(i);
  }
  if (sides.EndedWith(0) || sides.EndedWith(1)) out.Detail = "a side ended the program";
  Unwire(out);
  return out;
}

std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Outcome BackToBackTest::RunYmodem(faults::FaultyLink& link, uint64_t seed, bool zmodem) {
  char pattern[] = "/tmp/zuvuve-faults-XXXXXX";
  EXPECT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path root = pattern;
  const std::filesystem::path src = root / "src";
  const std::filesystem::path dst = root / "dst";
  std::filesystem::create_directories(src);
  std::filesystem::create_directories(dst);
  const size_t sizes[] = {2500, 4200, 700};
  for (size_t i = 0; i < std::size(sizes); ++i) {
    const Bytes b = Content(sizes[i], seed * 10 + i);
    std::ofstream(src / ("F" + std::to_string(i) + ".BIN"), std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  const auto home = std::filesystem::current_path();
  std::filesystem::current_path(dst);
  pc::FilesReset();

  Outcome out;
  Wire(link);
  faults::TwoSides sides(*clock_, [&] { return LineBusy(link); });
  sides.Run(
      [&] {
        const std::string spec = (src / "*.BIN").string();
        out.SenderOk = zmodem ? ZmSendBatch(SenderPort, {spec}) : YmSendFiles(SenderPort, spec);
      },
      [&] {
        out.ReceiverOk = zmodem ? ZmReceiveFiles(ReceiverPort) : YmReceiveFiles(ReceiverPort);
      });
  if (sides.EndedWith(0) || sides.EndedWith(1)) out.Detail = "a side ended the program";
  Unwire(out);

  // Every file left is whole; on success every file is there.
  size_t whole = 0;
  for (const auto& e : std::filesystem::directory_iterator(dst)) {
    const auto name = e.path().filename();
    if (!std::filesystem::exists(src / name)) {
      out.Detail += " unexpected file " + name.string();
    } else if (ReadHostFile(e.path()) != ReadHostFile(src / name)) {
      out.Detail += " damaged or partial file " + name.string();
    } else {
      ++whole;
    }
  }
  out.Identical = out.Detail.empty() && whole == std::size(sizes);
  std::filesystem::current_path(home);
  std::filesystem::remove_all(root);
  pc::FilesReset();
  return out;
}

TEST_P(BackToBackTest, CompletesIntactOrFails) {
  const Case& c = GetParam();
  int seeds = c.Seeds;
  if (const char* n = getenv("ZUVUVE_FAULT_SEEDS")) seeds = std::max(1, atoi(n));
  int completed = 0;
  int ran = 0;
  uint64_t receiverErrors = 0, senderErrors = 0, faultsMet = 0;
  const int only = getenv("ZUVUVE_FAULT_SEED") ? atoi(getenv("ZUVUVE_FAULT_SEED")) : 0;
  for (int seed = 1; seed <= seeds; ++seed) {
    if (only != 0 && seed != only) continue;
    ++ran;
    faults::FaultyLink link(static_cast<uint64_t>(seed) * 7919 + static_cast<uint64_t>(c.Proto), c.Rate);
    const bool batch = c.Proto == Protocol::Ymodem || c.Proto == Protocol::Zmodem;
    const Outcome o = batch ? RunYmodem(link, seed, c.Proto == Protocol::Zmodem)
                            : RunXmodem(link, c.Proto == Protocol::Xmodem1K, seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    EXPECT_EQ(o.Detail.find("damaged"), std::string::npos) << o.Detail;
    EXPECT_EQ(o.Detail.find("ended the program"), std::string::npos) << o.Detail;
    if (o.ReceiverOk) {
      EXPECT_TRUE(o.Identical) << "the receiver reported success with other content" << o.Detail << o.Difference << "\n" << o.History;
    }
    if (o.ReceiverOk && o.Identical) ++completed;
    receiverErrors += o.ReceiverErrors;
    senderErrors += o.SenderErrors;
    faultsMet += link.Counts().Faults();
  }
  std::printf("[ faults ] %s: rate %.3f%%, %d/%d completed, %.1f faults, receiver retries %.1f, sender retries %.1f per run\n",
              c.Name, c.Rate * 100, completed, ran, double(faultsMet) / ran, double(receiverErrors) / ran,
              double(senderErrors) / ran);
  // A clean line carries every transfer; at 0.1% most get through. At 1%
  // a 1024-byte block almost never arrives whole (0.99^1029), and the
  // receiver's eleven failed blocks per call run out before the sender falls
  // back to 128-byte blocks, so no completion is required there.
  if (c.Rate == 0.0) {
    EXPECT_EQ(completed, ran);
  }
  if (c.Rate <= 0.001) {
    EXPECT_GE(completed * 2, ran) << "fewer than half the transfers completed";
  }
  // Zmodem mends every error by position, with shorter subpackets after
  // each: at 0.1% every transfer completes.
  if (c.Proto == Protocol::Zmodem && c.Rate <= 0.001) {
    EXPECT_EQ(completed, ran);
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, BackToBackTest, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.Name); });

}  // namespace
