// The pty backend behind COM1: bytes both ways, the driver's line settings
// visible on the slave (termios2 and `stty -F`), and the LINK symlink rules.
#include "platform/backends/PtyLine.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "platform/backends/LineMode.h"
#include "tests/platform/backends/LineTestSupport.h"
#include "tests/support/MachineFixture.h"

namespace {

using linetest::Com1;
using pc::host::LineMode;

std::string RunCommand(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

// `stty -a` as one line of words, each with a space before it.
std::string SttyWords(const std::string& slave) {
  std::string out = " " + RunCommand("stty -a -F " + slave + " 2>&1");
  for (char& c : out) {
    if (c == '\n' || c == ';') c = ' ';
  }
  return out;
}

std::string TempPath(const std::string& name) {
  return "/tmp/zuvuve-test-" + std::to_string(getpid()) + "-" + name;
}

class PtyLineTest : public testsupport::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    std::string error;
    line_ = pc::PtyLine::Open("", error);
    ASSERT_TRUE(line_) << error;
    M().AttachLine(1, line_.get());
    peer_ = open(line_->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(peer_, 0);
  }
  void TearDown() override {
    M().AttachLine(1, nullptr);
    if (peer_ >= 0) close(peer_);
    line_.reset();
  }

  std::unique_ptr<pc::PtyLine> line_;
  int peer_ = -1;
};

TEST_F(PtyLineTest, BytesGoBothWaysUnchanged) {
  linetest::ProgramLine(Com1, 12, 0x03);
  const std::string out = std::string("hello\r\n\x00\x11\x13\xff", 11);
  ASSERT_TRUE(linetest::SendThroughUart(Com1, out));
  EXPECT_EQ(linetest::ReadFd(peer_, out.size()), out);

  const std::string in = std::string("\x03world\n\x00\x7f", 9);
  ASSERT_EQ(write(peer_, in.data(), in.size()), static_cast<ssize_t>(in.size()));
  EXPECT_EQ(linetest::ReceiveThroughUart(Com1, in.size()), in);
}

TEST_F(PtyLineTest, ManyBytesArriveInOrderThroughASmallReadRhythm) {
  std::string in;
  for (int i = 0; i < 10000; ++i) in.push_back(static_cast<char>(i * 7));
  size_t written = 0;
  std::string got;
  linetest::RunUntil([&] {
    if (written < in.size()) {
      const ssize_t w = write(peer_, in.data() + written, std::min<size_t>(512, in.size() - written));
      if (w > 0) written += static_cast<size_t>(w);
    }
    while (linetest::ReadLsr(Com1) & pc::lsr::DataReady) got.push_back(static_cast<char>(PortIn(Com1)));
    return got.size() >= in.size();
  });
  EXPECT_EQ(got, in);
}

TEST_F(PtyLineTest, FarEndCountsAsConnected) {
  const uint8_t msr = linetest::ReadMsr(Com1);
  EXPECT_EQ(msr & 0xF0, pc::msr::Dcd | pc::msr::Dsr | pc::msr::Cts);
}

// A Linux pty keeps the speed, CSTOPB, PARODD and CMSPAR it is given, but its
// driver forces CS8 and clears PARENB on every change (pty_set_termios), so
// the size and the parity-enable bit cannot show on a pty's slave; a real
// serial device takes them (see SerialDeviceTest).
struct SettingCase {
  const char* Name;
  uint16_t Divisor;
  uint8_t Lcr;
  uint32_t Speed;
  uint8_t StopBits;
  std::vector<std::string> Words;  // words `stty -a` must show
};

const SettingCase SettingCases[] = {
    {"2400 E 7 1", 48, 0x1A, 2400, 1, {"speed 2400 baud", " -parodd", " -cstopb", " -cmspar"}},
    {"9600 N 8 1", 12, 0x03, 9600, 1, {"speed 9600 baud", " cs8", " -parodd", " -cstopb"}},
    {"19200 N 8 1", 6, 0x03, 19200, 1, {"speed 19200 baud", " cs8", " -cstopb"}},
    {"mark", 12, 0x2B, 9600, 1, {" parodd", " cmspar"}},
    {"space", 12, 0x3B, 9600, 1, {" -parodd", " cmspar"}},
    {"odd", 12, 0x0B, 9600, 1, {" parodd", " -cmspar"}},
    {"2 stop bits", 12, 0x07, 9600, 2, {" cstopb"}},
    {"300 baud", 384, 0x03, 300, 1, {"speed 300 baud"}},
    {"divisor 7", 7, 0x03, 16457, 1, {}},
    {"5 bits, 1.5 stop", 96, 0x04, 1200, 2, {"speed 1200 baud", " cstopb"}},
    {"back to 9600 N 8 1", 12, 0x03, 9600, 1, {"speed 9600 baud", " -parodd", " -cstopb", " -cmspar"}},
};

TEST_F(PtyLineTest, DriverSettingsShowOnTheSlave) {
  for (const SettingCase& c : SettingCases) {
    linetest::ProgramLine(Com1, c.Divisor, c.Lcr);
    LineMode seen;
    ASSERT_EQ(pc::host::ReadMode(peer_, seen), 0);
    EXPECT_EQ(seen.Speed, c.Speed) << c.Name;
    EXPECT_EQ(seen.StopBits, c.StopBits) << c.Name;
    const std::string stty = SttyWords(line_->SlavePath());
    for (std::string word : c.Words) {
      if (word.rfind("speed", 0) == 0) word = " " + word;
      EXPECT_NE(stty.find(word), std::string::npos) << c.Name << ": no '" << word << "' in\n" << stty;
    }
  }
}

// The pty's forced 8 data bits and no parity are no refusal: nothing to tell.
TEST_F(PtyLineTest, APtyRefusesNoSetting) {
  for (const SettingCase& c : SettingCases) {
    linetest::ProgramLine(Com1, c.Divisor, c.Lcr);
    pc::LineRefusal refusal;
    EXPECT_FALSE(M().Com(1).TakeLineRefusal(refusal)) << c.Name << ": error " << refusal.Error;
  }
}

// The end of the line waits for a peer that reads its last bytes late;
// closing the master at once would hang the slave up and lose them.
TEST_F(PtyLineTest, TheEndWaitsUntilThePeerHasReadTheLastBytes) {
  ASSERT_TRUE(linetest::SendThroughUart(Com1, "last words"));
  std::string got;
  std::thread peer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < 10 && std::chrono::steady_clock::now() < end) {
      pollfd p{peer_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[64];
      const ssize_t r = read(peer_, buf, sizeof buf);
      if (r <= 0) break;  // hung up: the bytes are gone
      got.append(buf, static_cast<size_t>(r));
    }
  });
  M().AttachLine(1, nullptr);
  line_->Shutdown();
  peer.join();
  EXPECT_EQ(got, "last words");
}

// With nobody reading, the end comes anyway, after a bounded wait.
TEST_F(PtyLineTest, TheEndComesEvenWhenNobodyReads) {
  ASSERT_TRUE(linetest::SendThroughUart(Com1, "unread"));
  M().AttachLine(1, nullptr);
  line_->Shutdown();
  char c = 0;
  EXPECT_LE(read(peer_, &c, 1), 0) << "the slave is hung up";
}

TEST_F(PtyLineTest, SlaveStaysRawSoNothingIsTranslated) {
  const std::string stty = SttyWords(line_->SlavePath());
  for (const char* word : {" -icanon", " -echo", " -isig", " -icrnl", " -opost", " -ixon", " clocal"}) {
    EXPECT_NE(stty.find(word), std::string::npos) << word << " in\n" << stty;
  }
}

// LINK rules: made at start, removed at the end, never over a foreign file.
class PtyLinkTest : public ::testing::Test {
 protected:
  void TearDown() override { unlink(link_.c_str()); }
  std::string link_ = TempPath("link");
};

std::string Target(const std::string& path) {
  char buf[512];
  const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  return n < 0 ? "" : std::string(buf, static_cast<size_t>(n));
}

bool Exists(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}

TEST_F(PtyLinkTest, LinkPointsAtTheSlaveWhileOpenAndGoesAtTheEnd) {
  std::string error;
  auto line = pc::PtyLine::Open(link_, error);
  ASSERT_TRUE(line) << error;
  EXPECT_EQ(Target(link_), line->SlavePath());
  line->Shutdown();
  EXPECT_FALSE(Exists(link_));
}

TEST_F(PtyLinkTest, ForeignFilesAreNeverReplaced) {
  struct Case {
    const char* Name;
    std::function<void(const std::string&)> Make;
  };
  const Case cases[] = {
      {"regular file", [](const std::string& p) { std::ofstream(p) << "keep me"; }},
      {"symlink elsewhere", [](const std::string& p) { ASSERT_EQ(symlink("/etc/hostname", p.c_str()), 0); }},
      {"dangling symlink elsewhere", [](const std::string& p) { ASSERT_EQ(symlink("/nonexistent/x", p.c_str()), 0); }},
      {"directory", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }},
  };
  for (const Case& c : cases) {
    c.Make(link_);
    struct stat before{};
    lstat(link_.c_str(), &before);
    const std::string targetBefore = Target(link_);
    std::string error;
    EXPECT_FALSE(pc::PtyLine::Open(link_, error)) << c.Name;
    EXPECT_EQ(error, link_ + " already exists (not replaced)") << c.Name;
    struct stat after{};
    ASSERT_EQ(lstat(link_.c_str(), &after), 0) << c.Name;
    EXPECT_EQ(after.st_ino, before.st_ino) << c.Name;
    EXPECT_EQ(Target(link_), targetBefore) << c.Name;
    if (S_ISDIR(after.st_mode)) rmdir(link_.c_str()); else unlink(link_.c_str());
  }
}

TEST_F(PtyLinkTest, LinkLeftByAnEarlierRunIsReplaced) {
  ASSERT_EQ(symlink("/dev/pts/999999", link_.c_str()), 0);
  std::string error;
  auto line = pc::PtyLine::Open(link_, error);
  ASSERT_TRUE(line) << error;
  EXPECT_EQ(Target(link_), line->SlavePath());
}

// A run killed outright leaves its link to /dev/pts/N, and N may be a new
// pty's by the next start: that link is older than the pty it names.
TEST_F(PtyLinkTest, LinkLeftByAnEarlierRunIsReplacedWhenItsPtyNumberIsTakenAgain) {
  std::string error;
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::string slave;
    {
      auto earlier = pc::PtyLine::Open("", error);
      ASSERT_TRUE(earlier) << error;
      slave = earlier->SlavePath();
    }
    ASSERT_EQ(symlink(slave.c_str(), link_.c_str()), 0);
    // The kernel gives the lowest free number, so the next pty is most often
    // the same one (unless another program takes it in between).
    struct stat made{};
    ASSERT_EQ(lstat(link_.c_str(), &made), 0);
    int holder = -1;
    while (true) {
      holder = posix_openpt(O_RDWR | O_NOCTTY);
      ASSERT_GE(holder, 0);
      struct stat pts{};
      if (grantpt(holder) == 0 && unlockpt(holder) == 0 && stat(ptsname(holder), &pts) == 0 &&
          (pts.st_ctim.tv_sec != made.st_mtim.tv_sec || pts.st_ctim.tv_nsec != made.st_mtim.tv_nsec)) {
        break;  // made in a later clock tick than the link
      }
      close(holder);
    }
    const bool reused = slave == ptsname(holder);
    if (reused) {
      auto line = pc::PtyLine::Open(link_, error);
      close(holder);
      ASSERT_TRUE(line) << error;
      EXPECT_EQ(Target(link_), line->SlavePath());
      return;
    }
    close(holder);
    unlink(link_.c_str());
  }
  GTEST_SKIP() << "the pty number was taken by others every time";
}

// Another program's link to its live pty (socat's link=, a running zuvuve)
// is newer than the pty, and a user's link to a live pty is not ours.
TEST_F(PtyLinkTest, ALinkToALivePtyIsNeverTaken) {
  std::string error;
  auto other = pc::PtyLine::Open("", error);
  ASSERT_TRUE(other) << error;
  ASSERT_EQ(symlink(other->SlavePath().c_str(), link_.c_str()), 0);
  EXPECT_FALSE(pc::PtyLine::Open(link_, error));
  EXPECT_EQ(error, link_ + " already exists (not replaced)");
  EXPECT_EQ(Target(link_), other->SlavePath());
}

// What a handler of an ending signal calls: every live line's link goes,
// and only while it still points at its slave.
TEST_F(PtyLinkTest, RemoveLinksNowRemovesTheLinksOfOpenLines) {
  const std::string second = link_ + "-2";
  std::string error;
  auto one = pc::PtyLine::Open(link_, error);
  ASSERT_TRUE(one) << error;
  auto two = pc::PtyLine::Open(second, error);
  ASSERT_TRUE(two) << error;
  unlink(second.c_str());
  ASSERT_EQ(symlink("/etc/hostname", second.c_str()), 0);
  pc::PtyLine::RemoveLinksNow();
  EXPECT_FALSE(Exists(link_));
  EXPECT_EQ(Target(second), "/etc/hostname");
  unlink(second.c_str());
}

TEST_F(PtyLinkTest, ALinkSomeoneElseRepointedIsLeftAlone) {
  std::string error;
  auto line = pc::PtyLine::Open(link_, error);
  ASSERT_TRUE(line) << error;
  unlink(link_.c_str());
  ASSERT_EQ(symlink("/etc/hostname", link_.c_str()), 0);
  line->Shutdown();
  EXPECT_EQ(Target(link_), "/etc/hostname");
}

}  // namespace
