// Senders that wait less than the receiver takes to answer: a plain sender
// with an answer wait of 0.5 to 2.5 s (tests/support/transfer/TimedSender.h), at the
// pace of a 19200 bit/s line, against our receiver, for Xmodem with CRC and
// with checksums, Xmodem-1K and a Ymodem batch, started at several points of
// the clock's two-second step. Our receiver answers each block only after
// its purge, at a change of the step, up to two seconds after the block:
// such a sender has always sent the block again by then. Every transfer must
// still end complete and byte-exact, in no more than twice the time the same
// sender takes with a patient wait.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/QuickTurnaround.h"
#include "tests/support/transfer/TimedSender.h"
#include "tests/transfer/YmFixture.h"

namespace {

using testsupport::Bytes;
using testsupport::TimedSender;
using testsupport::TimedSenderSetup;
using xmtest::Port;

enum class Mode { Crc, Checksum, OneK, Ymodem };

const char* ModeName(Mode m) {
  switch (m) {
    case Mode::Crc: return "Crc";
    case Mode::Checksum: return "Checksum";
    case Mode::OneK: return "OneK";
    case Mode::Ymodem: return "Ymodem";
  }
  return "?";
}

// Where in the clock's step the transfer starts: second and hundredths.
struct Start {
  const char* Name;
  uint8_t Second;
  uint8_t Hundredths;
};
void PrintTo(const Start& s, std::ostream* os) { *os << s.Name; }
void PrintTo(Mode m, std::ostream* os) { *os << ModeName(m); }

const Start Starts[] = {
    {"JustAfterAStep", 10, 5},
    {"MidStep", 11, 0},
    {"JustBeforeAStep", 11, 95},
    {"AtTheMinutesTurn", 59, 95},
};

const int64_t AnswerWaitsMs[] = {500, 1000, 1500, 1900, 2500};
constexpr int64_t PatientWaitMs = 60000;
constexpr uint32_t ReadMicros = 100;       // virtual time of each clock read
constexpr int64_t LineByteMicros = 1042;  // 9600 bit/s

Bytes FileOf(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
  return b;
}

struct Outcome {
  bool Complete = false;
  bool SenderFinished = false;
  int64_t Ms = 0;
  int Resends = 0;
  int Acked = 0;
  std::string Detail;
};

class ImpatientSenderTest : public ymtest::YmTest,
                            public testing::WithParamInterface<std::tuple<Mode, int64_t, Start>> {
 protected:
  Outcome Transfer(Mode mode, int64_t waitMs, const Start& start) {
    Clock().Set(testsupport::At(2026, 3, 9, 10, 0, start.Second, start.Hundredths));
    // The program polls many times while one byte crosses the line, and the
    // line, not the UART, sets the pace of the bytes.
    Clock().SetStepMicros(ReadMicros);
    Uart(Port).SetReceivePacing(1);
    const Bytes file = FileOf(mode == Mode::OneK ? 6000 : 3000);
    TimedSenderSetup setup;
    setup.AnswerWaitMs = waitMs;
    setup.ByteMicros = LineByteMicros;
    setup.BlockSize = mode == Mode::OneK || mode == Mode::Ymodem ? 1024 : 128;
    setup.Batch = mode == Mode::Ymodem;
    TimedSender sender(Wire(Port), Clock(), setup, file);
    Outcome run;
    if (mode == Mode::Ymodem) {
      const bool done = YmReceiveFiles(Port);
      const std::string got = ReadHostFile("file.bin");
      run.Complete = done && got == std::string(file.begin(), file.end());
      run.Detail = std::string("batch ") + (done ? "done" : "failed") + ", " + std::to_string(got.size()) + " bytes";
      std::filesystem::remove("file.bin");
    } else {
      Bytes got;
      Bytes buffer(1024);
      uint8_t response = mode == Mode::Checksum ? NAK : CrcRequest;
      XferRestart(Port);
      XferSetBatch(Port, false);
      XferResult r = XferOk;
      for (;;) {
        uint16_t count = 0;
        r = XmReceiveBlock(Port, buffer.data(), count, 2, response);
        if (r == XferOk) got.insert(got.end(), buffer.begin(), buffer.begin() + count);
        if (r != XferOk && r != XferDuplicate) break;
      }
      Bytes want = file;
      want.resize((file.size() + setup.BlockSize - 1) / setup.BlockSize * setup.BlockSize, 0x1A);
      run.Complete = r == XferEndOfTransmission && got == want;
      run.Detail = "result " + std::to_string(r) + ", " + std::to_string(got.size()) + " bytes";
    }
    // The sender may still be reading the last answer.
    for (int i = 0; i < 20000 && !sender.Finished() && !sender.GaveUp(); ++i) Run(1);
    run.SenderFinished = sender.Finished();
    run.Ms = sender.FinishedAtMs();
    run.Resends = sender.Resends();
    run.Acked = sender.Acked();
    return run;
  }
};

// The patient sender's time for each mode and start, measured once.
std::map<std::pair<int, int>, int64_t>& PatientMs() {
  static std::map<std::pair<int, int>, int64_t> ms;
  return ms;
}

TEST_P(ImpatientSenderTest, CompletesByteExactWithinTwiceThePatientTime) {
  const auto [mode, waitMs, start] = GetParam();
  const auto key = std::make_pair(static_cast<int>(mode), static_cast<int>(start.Second * 100 + start.Hundredths));
  if (!PatientMs().contains(key)) {
    const Outcome patient = Transfer(mode, PatientWaitMs, start);
    ASSERT_TRUE(patient.Complete && patient.SenderFinished) << "patient sender: " << patient.Detail;
    PatientMs()[key] = patient.Ms;
  }
  const Outcome run = Transfer(mode, waitMs, start);
  EXPECT_TRUE(run.Complete) << run.Detail << ", sender resent " << run.Resends;
  EXPECT_TRUE(run.SenderFinished) << run.Detail << ", sender resent " << run.Resends;
  EXPECT_LE(run.Ms, 2 * PatientMs()[key]) << "patient " << PatientMs()[key] << " ms";
  std::printf("[ timing ] %s %lld ms wait, start %s: %d blocks acknowledged, done at %lld ms (patient %lld), %d resends\n",
              ModeName(mode), static_cast<long long>(waitMs), start.Name, run.Acked, static_cast<long long>(run.Ms),
              static_cast<long long>(PatientMs()[key]), run.Resends);
}

// With the quick turnaround the receiver answers each block a quiet time
// after it, wherever the clock's step stands: no such sender has to send a
// block twice.
class QuickImpatientSenderTest : public ImpatientSenderTest {
 protected:
  void SetUp() override {
    ImpatientSenderTest::SetUp();
    pc::SetQuickTurnaround(true);
  }
  void TearDown() override {
    pc::SetQuickTurnaround(false);
    ImpatientSenderTest::TearDown();
  }
};

TEST_P(QuickImpatientSenderTest, CompletesByteExactWithNoMoreResendsThanAPatientSender) {
  const auto [mode, waitMs, start] = GetParam();
  // A patient sender sends only the EOTs again, on the receiver's NAK.
  const Outcome patient = Transfer(mode, PatientWaitMs, start);
  ASSERT_TRUE(patient.Complete && patient.SenderFinished) << "patient sender: " << patient.Detail;
  const Outcome run = Transfer(mode, waitMs, start);
  EXPECT_TRUE(run.Complete) << run.Detail << ", sender resent " << run.Resends;
  EXPECT_TRUE(run.SenderFinished) << run.Detail << ", sender resent " << run.Resends;
  EXPECT_EQ(run.Resends, patient.Resends) << run.Detail;
}

INSTANTIATE_TEST_SUITE_P(
    Quick, QuickImpatientSenderTest,
    testing::Combine(testing::Values(Mode::Crc, Mode::Checksum, Mode::OneK, Mode::Ymodem),
                     testing::ValuesIn(AnswerWaitsMs), testing::ValuesIn(Starts)),
    [](const testing::TestParamInfo<std::tuple<Mode, int64_t, Start>>& p) {
      return std::string(ModeName(std::get<0>(p.param))) + "_" + std::to_string(std::get<1>(p.param)) + "ms_" +
             std::get<2>(p.param).Name;
    });

INSTANTIATE_TEST_SUITE_P(
    Senders, ImpatientSenderTest,
    testing::Combine(testing::Values(Mode::Crc, Mode::Checksum, Mode::OneK, Mode::Ymodem),
                     testing::ValuesIn(AnswerWaitsMs), testing::ValuesIn(Starts)),
    [](const testing::TestParamInfo<std::tuple<Mode, int64_t, Start>>& p) {
      return std::string(ModeName(std::get<0>(p.param))) + "_" + std::to_string(std::get<1>(p.param)) + "ms_" +
             std::get<2>(p.param).Name;
    });

}  // namespace
