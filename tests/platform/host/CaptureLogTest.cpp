// The capture log: what the open port receives, raw and in order, appended
// to the file; nothing while the program has the port closed; timestamps at
// each line's start; a failing write stops the log and nothing else.
#include "platform/host/CaptureLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/backends/TestWire.h"
#include "tests/platform/backends/LineTestSupport.h"
#include "tests/support/MachineFixture.h"
#include "tests/support/ScratchDir.h"

namespace {

using linetest::Com1;

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// 2027-01-04 02:10:05.123 UTC, then 250 ms later at every reading.
long long FixedNowMs() {
  static long long now = 1799028605123LL;
  const long long at = now;
  now += 250;
  return at;
}

class CaptureLogTest : public testsupport::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    M().AttachLine(1, &wire_);
    linetest::ProgramLine(Com1, 12, 0x03);
    dir_.Enter("zuvuve-capture");
    path_ = dir_.Path().string() + "/capture.log";
  }
  void TearDown() override {
    pc::StopCaptureLog();
    pc::SetCaptureLogClock(nullptr);
    M().AttachLine(1, nullptr);
    dir_.Leave();
  }
  void OpenPort(bool open) {
    linetest::WriteMcr(Com1, open ? pc::mcr::Dtr | pc::mcr::Rts | pc::mcr::Out2 : 0);
  }
  // The far side sends text and the UART takes every byte of it.
  void Receive(const std::string& text) {
    wire_.Send(text);
    ASSERT_EQ(linetest::ReceiveThroughUart(Com1, text.size()), text);
  }

  pc::TestWire wire_;
  testsupport::ScratchDir dir_;
  std::string path_;
};

TEST_F(CaptureLogTest, TheOpenPortsBytesAreAppendedRaw) {
  std::ofstream(path_) << "earlier\n";
  std::string error;
  ASSERT_TRUE(pc::StartCaptureLog(path_, false, error)) << error;
  Receive("before the port opens ");
  OpenPort(true);
  const std::string bytes("line one\r\nline two\rX\x00\x1b[1m\xff", 24);
  Receive(bytes);
  OpenPort(false);
  Receive("after it closed");
  pc::StopCaptureLog();
  EXPECT_EQ(FileText(path_), "earlier\n" + bytes);
  EXPECT_EQ(M().Com(1).Line(), &wire_) << "the UART has its own line back";
}

TEST_F(CaptureLogTest, TimestampsStartEachLine) {
  pc::SetCaptureLogClock(FixedNowMs);
  const char* zone = getenv("TZ");
  const std::string savedZone = zone ? zone : "";
  setenv("TZ", "UTC", 1);
  tzset();
  std::string error;
  ASSERT_TRUE(pc::StartCaptureLog(path_, true, error)) << error;
  OpenPort(true);
  Receive("one\r\ntwo\n\nthree");
  pc::StopCaptureLog();
  EXPECT_EQ(FileText(path_),
            "[2027-01-04 02:10:05.123] one\r\n[2027-01-04 02:10:05.373] two\n"
            "[2027-01-04 02:10:05.623] \n[2027-01-04 02:10:05.873] three");
  if (zone) setenv("TZ", savedZone.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST_F(CaptureLogTest, AWriteErrorStopsTheLogButNotTheLine) {
  std::string error;
  ASSERT_TRUE(pc::StartCaptureLog("/dev/full", false, error)) << error;
  OpenPort(true);
  Receive(std::string(20000, 'x'));  // more than is kept before a write
  EXPECT_EQ(pc::CaptureLogFailure(), "No space left on device");
  Receive("the line goes on");
  EXPECT_TRUE(pc::CaptureLogRunning());
}

TEST_F(CaptureLogTest, AFileThatCannotBeOpenedIsRefused) {
  std::string error;
  const std::string path = dir_.Path().string() + "/no/such/dir/log";
  EXPECT_FALSE(pc::StartCaptureLog(path, false, error));
  EXPECT_EQ(error, "cannot open the log " + path + ": No such file or directory");
  EXPECT_EQ(M().Com(1).Line(), &wire_);
}

}  // namespace
