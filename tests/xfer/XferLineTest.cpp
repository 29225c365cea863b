// zuvuve-xfer's device line settings: --speed, --data-bits, --parity and
// --stop-bits (or the SPEC's ",SPEED,FRAME") reach the device whatever the
// driver programs, the default stays 19200 8N1, and bad or misplaced words
// are refused with their reason. The device is the slave of a pty this test
// opened itself, so the test reads the settings through its own descriptor.
// A pty keeps 8 data bits and no parity whatever it is told (Linux forces
// them), so here only speed and stop bits show, and a fixed parity is
// refused as the device refuses it; the whole mode is checked against the
// device layer in the platform's own tests.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "PeerFiles.h"
#include "ToolFixture.h"

namespace {

using namespace peerfiles;
using namespace std::chrono_literals;

struct Mode {
  speed_t Speed = 0;
  bool TwoStop = false;
  friend bool operator==(const Mode&, const Mode&) = default;
};

void PrintTo(const Mode& m, std::ostream* os) {
  *os << "speed code " << m.Speed << ", two stop bits " << m.TwoStop;
}

Mode ModeOf(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  return {cfgetospeed(&t), (t.c_cflag & CSTOPB) != 0};
}

class XferLineTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    char name[64];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    path_ = name;
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    close(master_);
    close(slave_);
    ToolTest::TearDown();
  }
  // Starts a reception on the slave that nobody answers; it prompts on.
  void StartReceive(const std::string& lineArgs) {
    const std::string cmd = "cd " + Quote(dir_) + " && exec " + ZUVUVE_XFER + " " + lineArgs +
                            " receive --xmodem out.bin >out.log 2>err.log </dev/null";
    pid_ = fork();
    if (pid_ == 0) {
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  // The slave's mode once it reads `wanted`, bounded far beyond the time a
  // start takes; the last mode seen otherwise.
  Mode WaitForMode(const Mode& wanted) {
    const auto limit = std::chrono::steady_clock::now() + 60s;
    Mode now = ModeOf(slave_);
    while (!(now == wanted) && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(20ms);
      now = ModeOf(slave_);
    }
    return now;
  }
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  std::string path_;
};

TEST_F(XferLineTest, FixedSettingsReachTheDevice) {
  struct Case {
    const char* Name;
    std::string Args;
    Mode Wanted;
  };
  const Case cases[] = {
      {"default", "", {B19200, false}},
      {"speed", "--speed 115200", {B115200, false}},
      {"all words", "--speed 57600 --data-bits 8 --parity none --stop-bits 2", {B57600, true}},
      {"spec suffix", ",115200,8N2", {B115200, true}},
      {"words win over the suffix", ",9600,8N2 --speed 38400 --stop-bits 1", {B38400, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The slave starts at a mode none of the cases wants.
    termios t{};
    tcgetattr(slave_, &t);
    cfsetspeed(&t, B1200);
    tcsetattr(slave_, TCSANOW, &t);
    std::string args = "--line " + path_;
    args += c.Args.rfind(',', 0) == 0 ? c.Args : " " + c.Args;
    StartReceive(args);
    EXPECT_EQ(WaitForMode(c.Wanted), c.Wanted) << Err();
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

// The fixed parts are what the device is asked for: a pty, which cannot do
// parity, refuses a fixed even parity and the tool ends before any transfer.
TEST_F(XferLineTest, AFixedModeTheDeviceRefusesEndsTheTool) {
  EXPECT_EQ(Run("--line " + path_ + " --parity even --data-bits 7 receive --xmodem out.bin"), 1);
  EXPECT_NE(Err().find("refused"), std::string::npos) << Err();
  EXPECT_FALSE(Exists("out.bin"));
}

TEST_F(XferLineTest, BadLineWordsAreRefused) {
  struct Case {
    std::string Args;
    std::string Error;
  };
  const Case cases[] = {
      {"--speed 115200", "--speed is for a device line (--line /dev/...)"},
      {"--line pty --parity even", "--parity is for a device line"},
      {"--line /dev/ttyUSB0 --speed 12", "--speed: bad speed \"12\" (bits per second, 50 to 4000000)"},
      {"--line /dev/ttyUSB0 --speed", "--speed: bad speed \"receive\""},
      {"--line /dev/ttyUSB0 --data-bits 9", "--data-bits: bad data bits \"9\" (5 to 8)"},
      {"--line /dev/ttyUSB0 --parity x", "--parity: bad parity \"x\""},
      {"--line /dev/ttyUSB0 --stop-bits 3", "--stop-bits: bad stop bits \"3\" (1 or 2)"},
      {"--line /dev/ttyUSB0,fast", "bad speed \"fast\""},
      {"--line /dev/ttyUSB0,115200,9N1", "bad frame \"9N1\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args);
    EXPECT_EQ(Run(c.Args + " receive --xmodem f"), 2);
    EXPECT_NE(Err().find(c.Error), std::string::npos) << Err();
  }
}

}  // namespace
