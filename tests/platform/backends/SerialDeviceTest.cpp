// The host serial device backend against a fake ioctl layer: DTR/RTS on
// the device follow the MCR, line settings become the device's mode, modem
// inputs raise the UART's modem-status bits, and a vanished device is
// reopened with the settings in force.
#include "platform/backends/SerialDevice.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/backends/PtyLine.h"
#include "platform/host/LineRefusals.h"
#include "platform/host/PlatformKeys.h"
#include "serial/Com.h"
#include "tests/platform/backends/LineTestSupport.h"
#include "tests/support/MachineFixture.h"

namespace {

using linetest::Com1;
using pc::host::LineMode;
using pc::host::Parity;

struct FakeDevice {
  std::vector<std::string> Calls;
  std::deque<std::string> Incoming;
  std::string Written;
  int ModemBits = 0;
  int OpenError = 0;
  int ReadError = 0;  // returned once the incoming bytes are gone
  int ModeError = 0;  // the device's answer to every new mode
  int Queued = 0;     // bytes in the device's output queue; each look sends one
  std::vector<LineMode> Modes;
  bool Open = false;
};

std::string BitNames(int bits) {
  std::string s;
  if (bits & pc::modem::Dtr) s += "DTR";
  if (bits & pc::modem::Rts) s += s.empty() ? "RTS" : "|RTS";
  return s;
}

class FakeIo final : public pc::SerialDeviceIo {
 public:
  explicit FakeIo(FakeDevice& d) : d_(d) {}
  int Open(const std::string& path) override {
    d_.Calls.push_back("open " + path);
    if (d_.OpenError) return d_.OpenError;
    d_.Open = true;
    return 0;
  }
  void Close() override {
    if (d_.Open) d_.Calls.push_back("close");
    d_.Open = false;
  }
  int Descriptor() const override { return d_.Open ? 99 : -1; }
  pc::IoResult Read(uint8_t* buf, size_t n) override {
    if (!d_.Incoming.empty()) {
      std::string chunk = d_.Incoming.front();
      d_.Incoming.pop_front();
      const size_t k = std::min(n, chunk.size());
      std::copy(chunk.begin(), chunk.begin() + static_cast<long>(k), buf);
      return {static_cast<ssize_t>(k), 0};
    }
    if (d_.ReadError) return {-1, d_.ReadError};
    return {-1, EAGAIN};
  }
  pc::IoResult Write(const uint8_t* buf, size_t n) override {
    d_.Written.append(reinterpret_cast<const char*>(buf), n);
    return {static_cast<ssize_t>(n), 0};
  }
  int SetMode(const LineMode& mode) override {
    d_.Calls.push_back("mode " + pc::host::DescribeMode(mode));
    if (d_.ModeError) return d_.ModeError;
    d_.Modes.push_back(mode);
    return 0;
  }
  int RaiseModemBits(int bits) override {
    d_.Calls.push_back("raise " + BitNames(bits));
    return 0;
  }
  int LowerModemBits(int bits) override {
    d_.Calls.push_back("lower " + BitNames(bits));
    return 0;
  }
  int SetBreak(bool on) override {
    d_.Calls.push_back(on ? "break on" : "break off");
    return 0;
  }
  int QueuedOutput(int& bytes) override {
    d_.Calls.push_back("queued " + std::to_string(d_.Queued));
    bytes = d_.Queued;
    if (d_.Queued > 0) --d_.Queued;
    return 0;
  }
  int GetModemBits(int& bits) override {
    if (!d_.Open) return EIO;
    bits = d_.ModemBits;
    return 0;
  }

 private:
  FakeDevice& d_;
};

// Host time that creeps forward as it is read, and jumps when a test says.
uint64_t fakeNow = 0;
uint64_t FakeMicros() { return fakeNow += 1; }

class SerialDeviceTest : public testsupport::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    pc::host::SetMicrosSource(FakeMicros);
    std::string error;
    line_ = pc::SerialDeviceLine::Open("/dev/ttyFAKE", std::make_unique<FakeIo>(dev_), error);
    ASSERT_TRUE(line_) << error;
    M().AttachLine(1, line_.get());
    dev_.Calls.clear();
  }
  void TearDown() override {
    M().AttachLine(1, nullptr);
    line_.reset();
    pc::host::SetMicrosSource(nullptr);
  }
  static pc::Uart8250& Uart() { return pc::TheMachine().Com(1); }
  // Lets host time pass and the machine run long enough for every pace.
  void Elapse(uint64_t ms) {
    for (uint64_t i = 0; i < ms; ++i) {
      fakeNow += 1000;
      for (int k = 0; k < 32; ++k) M().Boundary();
    }
  }

  FakeDevice dev_;
  std::unique_ptr<pc::SerialDeviceLine> line_;
};

TEST_F(SerialDeviceTest, DtrAndRtsFollowTheMcrAsWritten) {
  linetest::WriteMcr(Com1, pc::mcr::Out2 | pc::mcr::Dtr | pc::mcr::Rts);
  linetest::WriteMcr(Com1, pc::mcr::Out2 | pc::mcr::Dtr | pc::mcr::Rts);  // no change, no call
  linetest::WriteMcr(Com1, pc::mcr::Out2 | pc::mcr::Dtr);
  linetest::WriteMcr(Com1, pc::mcr::Out2 | pc::mcr::Rts);
  linetest::WriteMcr(Com1, 0);
  EXPECT_EQ(dev_.Calls, (std::vector<std::string>{"raise DTR|RTS", "lower RTS", "lower DTR",
                                                  "raise RTS", "lower RTS"}));
}

TEST_F(SerialDeviceTest, LoopbackTakesDtrAndRtsOffTheLine) {
  linetest::WriteMcr(Com1, pc::mcr::Dtr | pc::mcr::Rts);
  linetest::WriteMcr(Com1, pc::mcr::Dtr | pc::mcr::Rts | pc::mcr::Loop);
  EXPECT_EQ(dev_.Calls, (std::vector<std::string>{"raise DTR|RTS", "lower DTR|RTS"}));
}

TEST_F(SerialDeviceTest, TheLcrBreakBitSendsABreak) {
  linetest::ProgramLine(Com1, 12, 0x03);
  dev_.Calls.clear();
  PortOut(Com1 + 3, 0x03 | pc::lcr::SetBreak);
  PortOut(Com1 + 3, 0x03);
  EXPECT_EQ(dev_.Calls, (std::vector<std::string>{"break on", "break off"}));
}

// Alt-B, the PC's own break key: the break bit of the open port's LCR for
// the break's time, the rest of the LCR as the driver wrote it. A port the
// program has not opened, or a line that cannot carry a break, gets none.
TEST_F(SerialDeviceTest, TheBreakKeySendsABreakOnTheOpenPortOnly) {
  linetest::ProgramLine(Com1, 12, 0x03);
  dev_.Calls.clear();
  EXPECT_EQ(pc::SendLineBreak(1), "Break: no port is open (none sent)");
  EXPECT_TRUE(dev_.Calls.empty());

  linetest::WriteMcr(Com1, pc::mcr::Dtr | pc::mcr::Rts | pc::mcr::Out2);
  dev_.Calls.clear();
  EXPECT_EQ(pc::SendLineBreak(1), "COM1: break sent on /dev/ttyFAKE (1 ms)");
  EXPECT_EQ(dev_.Calls, (std::vector<std::string>{"break on", "break off"}));
  EXPECT_EQ(M().Com(1).Lcr(), 0x03);

  const auto notes = pc::TakePlatformKey(pc::BiosKey{0, pc::BreakKeyScan});
  ASSERT_TRUE(notes.has_value());
  EXPECT_EQ(notes->front(), "COM1: break sent on /dev/ttyFAKE (250 ms)");
  EXPECT_FALSE(pc::TakePlatformKey(pc::BiosKey{'b', pc::BreakKeyScan}).has_value());

  std::string error;
  auto pty = pc::PtyLine::Open("", error);
  ASSERT_TRUE(pty) << error;
  M().AttachLine(1, pty.get());
  EXPECT_EQ(pc::SendLineBreak(1), "COM1: no break sent (the line cannot carry one)");
  EXPECT_EQ(M().Com(1).Lcr(), 0x03);
  M().AttachLine(1, line_.get());
}

TEST_F(SerialDeviceTest, LineSettingsBecomeTheDeviceMode) {
  struct Case {
    uint16_t Divisor;
    uint8_t Lcr;
    std::string Mode;
  };
  const Case cases[] = {
      {48, 0x1A, "2400 7E1"}, {12, 0x03, "9600 8N1"},  {6, 0x03, "19200 8N1"},
      {384, 0x03, "300 8N1"}, {12, 0x2B, "9600 8M1"},  {12, 0x3B, "9600 8S1"},
      {12, 0x0B, "9600 8O1"}, {12, 0x07, "9600 8N2"},  {7, 0x03, "16457 8N1"},
      {1, 0x00, "115200 5N1"}, {1047, 0x01, "110 6N1"},
  };
  for (const Case& c : cases) {
    dev_.Calls.clear();
    linetest::ProgramLine(Com1, c.Divisor, c.Lcr);
    EXPECT_EQ(dev_.Calls, std::vector<std::string>{"mode " + c.Mode}) << c.Mode;
  }
  // The same settings again are not pushed to the device a second time.
  dev_.Calls.clear();
  linetest::ProgramLine(Com1, 1047, 0x01);
  EXPECT_TRUE(dev_.Calls.empty());
}

// A line fixed from the command line runs at its fixed parts whatever the
// driver programs; the parts left open follow the driver.
TEST_F(SerialDeviceTest, AFixedModeWinsOverWhatTheDriverPrograms) {
  struct Case {
    const char* Fixed;  // as after the device path's comma
    uint16_t Divisor;
    uint8_t Lcr;
    std::string Mode;
  };
  const Case cases[] = {
      {"115200", 48, 0x1A, "115200 7E1"},
      {"115200", 6, 0x03, "115200 8N1"},
      {"230400,8N1", 48, 0x1A, "230400 8N1"},
      {"1000000,7O2", 12, 0x03, "1000000 7O2"},
      {"57600,5S1", 1, 0x07, "57600 5S1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Fixed);
    pc::host::LineOverride fixed;
    std::string error;
    ASSERT_TRUE(pc::host::ParseLineOverride(c.Fixed, fixed, error)) << error;
    line_->FixMode(fixed);
    dev_.Calls.clear();
    linetest::ProgramLine(Com1, c.Divisor, c.Lcr);
    EXPECT_EQ(dev_.Calls, std::vector<std::string>{"mode " + c.Mode});
  }
  // Fixed after the driver programmed the line: applied at once.
  line_->FixMode({});
  linetest::ProgramLine(Com1, 12, 0x03);
  dev_.Calls.clear();
  line_->FixMode(pc::host::LineOverride{.Speed = 115200});
  EXPECT_EQ(dev_.Calls, std::vector<std::string>{"mode 115200 8N1"});
}

TEST_F(SerialDeviceTest, ModemInputChangesRaiseTheirDeltaBits) {
  struct Case {
    int Bits;
    uint8_t Msr;  // what the driver reads after the change
  };
  using namespace pc::msr;
  const Case cases[] = {
      {pc::modem::Dcd | pc::modem::Cts, Dcd | Cts | DeltaDcd | DeltaCts},
      {pc::modem::Dcd | pc::modem::Cts | pc::modem::Dsr, Dcd | Cts | Dsr | DeltaDsr},
      {pc::modem::Dcd | pc::modem::Cts | pc::modem::Dsr | pc::modem::Ri, Dcd | Cts | Dsr | Ri},
      {pc::modem::Dcd | pc::modem::Cts | pc::modem::Dsr, Dcd | Cts | Dsr | TrailingEdgeRi},
      {0, DeltaDcd | DeltaCts | DeltaDsr},
  };
  linetest::ReadMsr(Com1);
  for (const Case& c : cases) {
    dev_.ModemBits = c.Bits;
    Elapse(pc::SerialDeviceLine::ModemPollMs);
    EXPECT_EQ(linetest::ReadMsr(Com1), c.Msr) << "bits " << c.Bits;
  }
}

TEST_F(SerialDeviceTest, ModemLinesAreReadOftenEnoughButNotPerBoundary) {
  dev_.ModemBits = pc::modem::Dcd;
  Elapse(20);
  EXPECT_TRUE(linetest::ReadMsr(Com1) & pc::msr::Dcd) << "seen within 20 ms";
  // A thousand boundaries within a millisecond: the modem lines are not
  // asked again, so a change there is not seen yet.
  dev_.ModemBits = 0;
  for (int i = 0; i < 1000; ++i) M().Boundary();
  EXPECT_TRUE(linetest::ReadMsr(Com1) & pc::msr::Dcd);
  Elapse(pc::SerialDeviceLine::ModemPollMs);
  EXPECT_FALSE(linetest::ReadMsr(Com1) & pc::msr::Dcd);
}

TEST_F(SerialDeviceTest, BytesMoveInChunksBothWays) {
  dev_.Incoming.push_back("AB");
  dev_.Incoming.push_back("C");
  EXPECT_EQ(linetest::ReceiveThroughUart(Com1, 3), "ABC");
  ASSERT_TRUE(linetest::SendThroughUart(Com1, "xyz"));
  Elapse(1);
  EXPECT_EQ(dev_.Written, "xyz");
}

TEST_F(SerialDeviceTest, VanishedDeviceDropsItsLinesAndComesBackWithItsSettings) {
  linetest::ProgramLine(Com1, 48, 0x1A);
  linetest::WriteMcr(Com1, pc::mcr::Out2 | pc::mcr::Dtr | pc::mcr::Rts);
  dev_.ModemBits = pc::modem::Dcd | pc::modem::Dsr | pc::modem::Cts;
  Elapse(pc::SerialDeviceLine::ModemPollMs);
  linetest::ReadMsr(Com1);

  dev_.ReadError = EIO;  // unplugged
  dev_.OpenError = ENOENT;
  Elapse(2);
  EXPECT_FALSE(line_->Alive());
  using namespace pc::msr;
  EXPECT_EQ(linetest::ReadMsr(Com1), DeltaDcd | DeltaDsr | DeltaCts);
  // Sending into a dead line does not stall the transmitter.
  EXPECT_TRUE(linetest::SendThroughUart(Com1, "lost"));
  Elapse(3 * pc::SerialDeviceLine::ReopenMs);
  EXPECT_FALSE(line_->Alive());

  dev_.Calls.clear();
  dev_.ReadError = 0;
  dev_.OpenError = 0;  // plugged in again
  Elapse(pc::SerialDeviceLine::ReopenMs + 1);
  ASSERT_TRUE(line_->Alive());
  ASSERT_GE(dev_.Calls.size(), 3u);
  EXPECT_EQ(dev_.Calls[0], "open /dev/ttyFAKE");
  EXPECT_EQ(dev_.Calls[1], "mode 2400 7E1");
  EXPECT_EQ(dev_.Calls[2], "raise DTR|RTS");
  EXPECT_EQ(linetest::ReadMsr(Com1), Dcd | Dsr | Cts | DeltaDcd | DeltaDsr | DeltaCts);
  EXPECT_EQ(dev_.Written.find("lost"), std::string::npos);
}

// A device that cannot do a setting keeps its own; the refusal is told once,
// the UART's registers stay as the driver wrote them, and the same settings
// written again are tried again.
TEST_F(SerialDeviceTest, ARefusedSettingIsToldOnceAndTheUartKeepsItsRegisters) {
  linetest::ProgramLine(Com1, 12, 0x03);
  dev_.ModeError = ENOTSUP;
  dev_.Calls.clear();
  linetest::ProgramLine(Com1, 6, 0x1A);
  EXPECT_EQ(dev_.Calls, std::vector<std::string>{"mode 19200 7E1"});
  EXPECT_EQ(Uart().Divisor(), 6);
  EXPECT_EQ(Uart().Lcr(), 0x1A);
  pc::LineRefusal refusal;
  ASSERT_TRUE(Uart().TakeLineRefusal(refusal));
  EXPECT_EQ(refusal.Error, ENOTSUP);
  EXPECT_EQ(refusal.Settings, (pc::LineSettings{.Divisor = 6, .LineControl = 0x1A}));
  EXPECT_FALSE(Uart().TakeLineRefusal(refusal)) << "told once";
  ASSERT_EQ(dev_.Modes.size(), 1u);
  EXPECT_EQ(pc::host::DescribeMode(dev_.Modes.back()), "9600 8N1") << "the device kept its mode";

  dev_.Calls.clear();
  linetest::ProgramLine(Com1, 6, 0x1A);
  EXPECT_EQ(dev_.Calls, std::vector<std::string>{"mode 19200 7E1"}) << "asked again";
  std::string text;
  ASSERT_TRUE(pc::TakeLineRefusalText(1, text));
  EXPECT_EQ(text, "COM1 refused 19200,E,7,1: Operation not supported (/dev/ttyFAKE)");
  EXPECT_FALSE(pc::TakeLineRefusalText(1, text));

  // A refusal not yet told is dropped once the device takes the next.
  linetest::ProgramLine(Com1, 48, 0x1A);
  dev_.ModeError = 0;
  linetest::ProgramLine(Com1, 48, 0x1A);
  EXPECT_FALSE(Uart().TakeLineRefusal(refusal));
  dev_.Calls.clear();
  linetest::ProgramLine(Com1, 48, 0x1A);
  EXPECT_TRUE(dev_.Calls.empty()) << "taken settings are not pushed again";
}

// The driver cannot see the refusal: the port opens, and the program asks.
TEST_F(SerialDeviceTest, ARefusalAtOpenWaitsToBeTold) {
  ComDriverInit();
  dev_.ModeError = EINVAL;
  ASSERT_TRUE(ComOpen(1, 2400, 'E', 7, 1, 2048, 2048, true));
  std::string text;
  ASSERT_TRUE(pc::TakeLineRefusalText(1, text));
  EXPECT_EQ(text, "COM1 refused 2400,E,7,1: Invalid argument (/dev/ttyFAKE)");
  ComClose(1, true);
}

// At the end the device sends what it holds before its earlier settings
// come back and it is closed.
TEST_F(SerialDeviceTest, TheEndWaitsForTheDeviceToSendWhatItHolds) {
  ASSERT_TRUE(linetest::SendThroughUart(Com1, "bye"));
  dev_.Queued = 2;
  dev_.Calls.clear();
  line_->Shutdown();
  EXPECT_EQ(dev_.Written, "bye");
  EXPECT_EQ(dev_.Calls, (std::vector<std::string>{"queued 2", "queued 1", "queued 0", "close"}));
}

// Through the driver, as the terminal uses it.
TEST_F(SerialDeviceTest, DriverRaisesTheLinesAtOpenAndDropsThemAtClose) {
  ComDriverInit();
  ASSERT_TRUE(ComOpen(1, 2400, 'E', 7, 1, 2048, 2048, true));
  EXPECT_EQ(dev_.Calls, (std::vector<std::string>{"mode 2400 7E1", "raise DTR|RTS"}));
  dev_.Calls.clear();
  ASSERT_TRUE(ComSetLine(1, 19200, 'N', 8, 2));
  EXPECT_EQ(dev_.Calls, std::vector<std::string>{"mode 19200 8N2"});
  dev_.Calls.clear();
  ComClose(1, true);
  EXPECT_EQ(dev_.Calls, std::vector<std::string>{"lower DTR|RTS"});

  dev_.Calls.clear();
  ASSERT_TRUE(ComOpen(1, 2400, 'N', 8, 1, 2048, 2048, false));
  ComClose(1, false);
  EXPECT_EQ(dev_.Calls, std::vector<std::string>{"mode 2400 8N1"}) << "lines never raised";
}

// A port nobody named: the device is opened when the driver opens the port
// and released when it closes it; nothing touches it before, between or
// after, and a device that does not open is not tried again meanwhile.
TEST_F(SerialDeviceTest, AnOnDemandDeviceIsHeldOnlyWhileThePortIsOpen) {
  M().AttachLine(1, nullptr);
  line_ = pc::SerialDeviceLine::OnDemand("/dev/ttyS0", std::make_unique<FakeIo>(dev_));
  M().AttachLine(1, line_.get());
  dev_.Calls.clear();
  ComDriverInit();
  Elapse(2 * pc::SerialDeviceLine::ReopenMs);
  EXPECT_TRUE(dev_.Calls.empty()) << "untouched before the program opens the port";

  ASSERT_TRUE(ComOpen(1, 2400, 'E', 7, 1, 2048, 2048, true));
  EXPECT_EQ(dev_.Calls, (std::vector<std::string>{"open /dev/ttyS0", "mode 2400 7E1", "lower DTR|RTS",
                                                  "raise DTR|RTS"}));
  EXPECT_TRUE(line_->HeldOnDemand());
  dev_.Calls.clear();
  ComClose(1, true);
  EXPECT_EQ(dev_.Calls, (std::vector<std::string>{"lower DTR|RTS", "queued 0", "close"}))
      << "drained, then closed";
  EXPECT_FALSE(line_->HeldOnDemand());
  dev_.Calls.clear();
  Elapse(2 * pc::SerialDeviceLine::ReopenMs);
  EXPECT_TRUE(dev_.Calls.empty()) << "untouched after the program closed the port";

  // Closed without dropping the lines: the device goes all the same.
  ASSERT_TRUE(ComOpen(1, 9600, 'N', 8, 1, 2048, 2048, true));
  dev_.Calls.clear();
  ComClose(1, false);
  EXPECT_EQ(dev_.Calls, (std::vector<std::string>{"queued 0", "close"}));

  dev_.OpenError = EIO;  // no UART behind the PC's port
  dev_.Calls.clear();
  ASSERT_TRUE(ComOpen(1, 9600, 'N', 8, 1, 2048, 2048, true));
  EXPECT_TRUE(ComPutChar(1, 'x'));
  Elapse(3 * pc::SerialDeviceLine::ReopenMs);
  EXPECT_EQ(dev_.Calls, std::vector<std::string>{"open /dev/ttyS0"}) << "tried once, at the open";
  EXPECT_EQ(line_->MaxSleepMs(), -1) << "no wake-ups for a device that is not there";
  ComClose(1, true);
}

TEST_F(SerialDeviceTest, ComModemStatusReportsEachDeviceChangeOnce) {
  ComDriverInit();
  ASSERT_TRUE(ComOpen(1, 9600, 'N', 8, 1, 2048, 2048, true));
  EXPECT_EQ(ComModemStatus(1), 0);
  dev_.ModemBits = pc::modem::Dcd | pc::modem::Dsr;
  Elapse(pc::SerialDeviceLine::ModemPollMs);
  EXPECT_EQ(ComModemStatus(1), pc::msr::Dcd | pc::msr::Dsr | pc::msr::DeltaDcd | pc::msr::DeltaDsr);
  EXPECT_EQ(ComModemStatus(1), pc::msr::Dcd | pc::msr::Dsr);
  dev_.ModemBits = pc::modem::Dsr;  // carrier lost
  Elapse(pc::SerialDeviceLine::ModemPollMs);
  EXPECT_EQ(ComModemStatus(1), pc::msr::Dsr | pc::msr::DeltaDcd);
  ComClose(1, true);
}

TEST_F(SerialDeviceTest, SleepIsCappedOnlyWhileThePortIsInUse) {
  EXPECT_EQ(line_->MaxSleepMs(), -1);
  linetest::WriteMcr(Com1, pc::mcr::Out2 | pc::mcr::Dtr | pc::mcr::Rts);
  EXPECT_EQ(line_->MaxSleepMs(), pc::SerialDeviceLine::ModemSleepMs);
  dev_.ReadError = EIO;
  dev_.OpenError = ENOENT;
  Elapse(2);
  ASSERT_FALSE(line_->Alive());
  EXPECT_EQ(line_->MaxSleepMs(), pc::SerialDeviceLine::ReopenMs);
  linetest::WriteMcr(Com1, 0);
  EXPECT_EQ(line_->MaxSleepMs(), -1);
}

TEST(SerialDeviceOpen, RefusalsNameTheReason) {
  struct Case {
    int Error;
    std::string Reason;
  };
  const Case cases[] = {{ENOENT, "no such device"},
                        {EACCES, "permission denied"},
                        {EBUSY, "busy: in use by another program"},
                        {ENOTTY, "not a serial device"}};
  for (const Case& c : cases) {
    FakeDevice dev;
    dev.OpenError = c.Error;
    std::string error;
    EXPECT_FALSE(pc::SerialDeviceLine::Open("/dev/x", std::make_unique<FakeIo>(dev), error));
    EXPECT_EQ(error, c.Reason);
  }
}

// The real ioctl layer on a pty slave, which takes flock and TIOCEXCL like a
// serial device: a second user is refused while we hold it.
TEST(HostSerialIo, SecondOpenOfALockedDeviceIsRefused) {
  std::string error;
  auto pty = pc::PtyLine::Open("", error);
  ASSERT_TRUE(pty) << error;
  auto first = pc::MakeHostSerialIo();
  ASSERT_EQ(first->Open(pty->SlavePath()), 0);
  auto second = pc::MakeHostSerialIo();
  EXPECT_EQ(second->Open(pty->SlavePath()), EBUSY);
  first->Close();
  EXPECT_EQ(second->Open(pty->SlavePath()), 0);
}

TEST(HostSerialIo, PlainFileIsNotASerialDevice) {
  char path[] = "/tmp/zuvuve-notatty-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(pc::MakeHostSerialIo()->Open(path), ENOTTY);
  unlink(path);
}

}  // namespace
