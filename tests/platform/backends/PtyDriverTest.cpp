// The real driver (ComOpen, ComSetLine, ComPutChar, ComGetChar,
// ComModemStatus) on a pty behind COM1, with a host program's end of the
// line on the slave.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "platform/backends/LineMode.h"
#include "platform/backends/PtyLine.h"
#include "serial/Com.h"
#include "tests/platform/backends/LineTestSupport.h"
#include "tests/support/MachineFixture.h"

namespace {

// Returns the stty report with separators turned into spaces and one space in front, so that a
// word can be searched with its leading space: " parodd" then does not match "-parodd". Error
// output is included, so it appears in a failed check's message. If stty cannot be started the
// result is a single space, and no word is found.
std::string SttyWords(const std::string& slave) {
  std::string out = " ";
  FILE* p = popen(("stty -a -F " + slave + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  for (char& c : out) {
    if (c == '\n' || c == ';') c = ' ';
  }
  return out;
}

class PtyDriverTest : public testsupport::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    std::string error;
    line_ = pc::PtyLine::Open("", error);
    ASSERT_TRUE(line_) << error;
    // The machine gets a raw pointer while line_ keeps ownership. The line is attached before
    // ComOpen, so the settings programmed there reach the pty.
    M().AttachLine(1, line_.get());
    ComDriverInit();
    ASSERT_TRUE(ComOpen(1, 2400, 'N', 8, 1, 2048, 2048, true));
    peer_ = open(line_->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(peer_, 0);
  }
  void TearDown() override {
    ComClose(1, true);
    // Detach before line_.reset(), or the machine would hold a pointer to a destroyed line; the
    // driver closes first, while its line is still there.
    M().AttachLine(1, nullptr);
    close(peer_);
    line_.reset();
  }

  // Empties the driver's receive side between batches of boundaries. The result can be longer than
  // n, since each pass takes all that is ready, or shorter when time runs out.
  std::string Receive(size_t n) {
    std::string got;
    linetest::RunUntil([&] {
      uint8_t b = 0;
      while (ComGetChar(1, b)) got.push_back(static_cast<char>(b));
      return got.size() >= n;
    });
    return got;
  }

  std::unique_ptr<pc::PtyLine> line_;
  int peer_ = -1;
};

TEST_F(PtyDriverTest, BytesGoBothWays) {
  std::string out;
  // 13 is odd, so the products run through all 256 byte values before repeating; 1500 bytes cover
  // the full set more than five times.
  for (int i = 0; i < 1500; ++i) out.push_back(static_cast<char>(i * 13));
  const int16_t queued =
      ComPutBlock(1, reinterpret_cast<const uint8_t*>(out.data()), static_cast<int16_t>(out.size()));
  ASSERT_EQ(queued, static_cast<int16_t>(out.size()));
  EXPECT_EQ(linetest::ReadFd(peer_, out.size()), out);

  const std::string in = std::string("\x18\x18 CAN, NUL \x00, XOFF \x13 and XON \x11\r\n", 31);
  ASSERT_EQ(write(peer_, in.data(), in.size()), static_cast<ssize_t>(in.size()));
  EXPECT_EQ(Receive(in.size()), in);
}

TEST_F(PtyDriverTest, ModemStatusShowsAPeerThatIsThere) {
  // The mask drops the change bits and keeps the four levels, so this also requires RI to be off.
  EXPECT_EQ(ComModemStatus(1) & 0xF0, pc::msr::Dcd | pc::msr::Dsr | pc::msr::Cts);
}

// A pty keeps the speed, CSTOPB, PARODD and CMSPAR it is given, but the
// kernel's pty driver forces CS8 and clears PARENB on every change, so the
// size and parity enable are not checked here (SerialDeviceTest checks that
// they reach a device).
TEST_F(PtyDriverTest, ComSetLineShowsOnTheSlave) {
  struct Case {
    uint16_t Baud;
    char Parity;
    int16_t DataBits;
    int16_t StopBits;
    uint32_t Speed;  // what termios2 holds
    std::vector<std::string> Words;  // what `stty -a` shows
  };
  const Case cases[] = {
      {2400, 'E', 7, 1, 2400, {" speed 2400 baud", " -parodd", " -cstopb", " -cmspar"}},
      {9600, 'N', 8, 1, 9600, {" speed 9600 baud", " cs8", " -parenb", " -parodd", " -cstopb"}},
      {19200, 'N', 8, 1, 19200, {" speed 19200 baud", " cs8", " -cstopb", " -cmspar"}},
      {9600, 'M', 8, 1, 9600, {" parodd", " cmspar"}},
      {9600, 'S', 8, 1, 9600, {" -parodd", " cmspar"}},
      {9600, 'O', 8, 1, 9600, {" parodd", " -cmspar"}},
      {9600, 'N', 8, 2, 9600, {" cstopb"}},
      {300, 'N', 8, 1, 300, {" speed 300 baud"}},
      {16457, 'N', 8, 1, 16457, {" -cstopb"}},  // divisor 7: no classic speed
      {1200, 'N', 8, 1, 1200, {" speed 1200 baud", " -cstopb", " -parodd", " -cmspar"}},
  };
  // The rows share one open line, so each change must also undo the last: 'S' after 'M' keeps
  // cmspar but clears parodd, 'O' does the reverse, and the 16457 row must clear the cstopb left
  // two rows earlier. That speed is 115200 / 7, rounded down.
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.Baud) + " " + c.Parity + " " +
                             std::to_string(c.DataBits) + " " + std::to_string(c.StopBits);
    ASSERT_TRUE(ComSetLine(1, c.Baud, c.Parity, c.DataBits, c.StopBits)) << name;
    pc::host::LineMode seen;
    // The mode is read through the peer's descriptor, so it shows what a host program on the slave
    // sees rather than what the driver remembers.
    ASSERT_EQ(pc::host::ReadMode(peer_, seen), 0);
    EXPECT_EQ(seen.Speed, c.Speed) << name;
    EXPECT_EQ(seen.StopBits, c.StopBits) << name;
    const std::string stty = SttyWords(line_->SlavePath());
    for (const std::string& word : c.Words) {
      EXPECT_NE(stty.find(word), std::string::npos) << name << ": no '" << word << "' in\n" << stty;
    }
  }
}

TEST_F(PtyDriverTest, BytesKeepFlowingAcrossComSetLine) {
  ASSERT_TRUE(ComPutChar(1, 'a'));
  // No boundary is run explicitly between these calls, so 'a' may still be on its way when the
  // line changes; it must be neither lost nor overtaken by 'b'.
  ASSERT_TRUE(ComSetLine(1, 9600, 'E', 7, 1));
  ASSERT_TRUE(ComPutChar(1, 'b'));
  EXPECT_EQ(linetest::ReadFd(peer_, 2), "ab");
}

}  // namespace
