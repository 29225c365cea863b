// zuvuve-xfer against lrzsz (sx, rx), the independent Xmodem peer, over a
// pseudo-terminal: zuvuve-xfer holds the pty master (--line pty:LINK) and
// lrzsz gets the slave's line through socat.
//
// Why socat and not the slave itself: lrzsz flushes its terminal's queues
// right after each answer it writes (and its output at exit). On a pty slave
// that flush throws away bytes the other side has not read yet, so about a
// third of the final ACKs would be lost. Through socat, lrzsz's line is a
// pair of pipes, which have no queues to flush; socat holds the slave.
//
// Xmodem carries no file length, so a received file is the sent one plus
// the sender's filling of its last block: 0 bytes from zuvuve-xfer, 0x1A
// from lrzsz.
//
// Most cases run the emulated DOS clock faster (--clock-rate), so that the
// one-unit purge before every block costs milliseconds, not up to two
// seconds; one case each way runs at the real rate. Only our time-outs
// shrink, lrzsz's stay, and one of them bounds the rate for our sender: rx
// acknowledges an EOT only after a second of silence behind it (a byte
// within that second makes it take the EOT for a bad block header). Our
// sender resends an EOT after ten clock units, so those must last well over
// a second: at rate 8 they last 1.75 to 2.5 s (1.25 s just before the hour).
// Our receiver has no such bound against sx and runs at rate 50.
#include <gtest/gtest.h>

#include "PeerFiles.h"
#include "ToolFixture.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace peerfiles;


enum class Side { OurSender, OurReceiver };

struct PeerCase {
  std::string Name;
  Side Ours;
  std::string OurArgs;  // after send / receive
  std::string Peer;     // the lrzsz command, the file name follows
  size_t Size;
  int ClockRate;
  bool Stdio = false;  // our side on its own stdin and stdout, socat between
};
// Test names and failure messages show a case by its name.
void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.Name; }

// The file as the receiver keeps it: the data, then the sender's filling up
// to the end of its last block.
Bytes Expected(const Bytes& data, const PeerCase& c) {
  Bytes out = data;
  size_t blocks = 0;
  if (c.Ours == Side::OurSender) {
    const size_t b = c.OurArgs.find("1k") != std::string::npos ? 1024 : 128;
    blocks = (data.size() + b - 1) / b * b;
    out.resize(blocks, 0x00);
  } else {
    // sx -k: 1024-byte blocks while more than 896 bytes remain, then 128.
    const bool k = c.Peer.find(" -k") != std::string::npos;
    size_t left = data.size();
    while (left > 0) {
      const size_t b = k && left > 896 ? 1024 : 128;
      blocks += b;
      left = left > b ? left - b : 0;
    }
    out.resize(blocks, 0x1A);
  }
  return out;
}

class XmodemPeersTest : public testing::TestWithParam<PeerCase> {
 protected:
  void SetUp() override {
    for (const char* tool : {"sx", "rx", "socat"}) {
      if (!Have(tool)) GTEST_SKIP() << tool << " is not installed (lrzsz, socat)";
    }
    char dirTemplate[] = "/tmp/zuvuve-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    dir_ = dirTemplate;
  }
  void TearDown() override {
    if (!dir_.empty() && !HasFailure()) std::system(("rm -rf " + Quote(dir_)).c_str());
  }
  std::string dir_;
};

TEST_P(XmodemPeersTest, Transfer) {
  const PeerCase& c = GetParam();
  const Bytes data = Content(c.Size, static_cast<unsigned>(c.Size));
  {
    std::ofstream out(dir_ + "/in.bin", std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  const bool weSend = c.Ours == Side::OurSender;
  const std::string link = dir_ + "/link";
  const std::string ours = std::string(ZUVUVE_XFER) + " --clock-rate " + std::to_string(c.ClockRate) +
                           " --line pty:" + link + (weSend ? " send " : " receive ") + c.OurArgs +
                           (weSend ? " in.bin" : " out.bin");
  const std::string peer = c.Peer + (weSend ? " out.bin" : " in.bin");
  // Our sender purges its input for up to one clock unit before it waits for
  // the start, and rx sends its first start byte at once (the next only 14 s
  // later): rx starts once that purge is surely over. sx waits for our
  // receiver's start, so it may begin at once.
  const double startDelay = weSend ? 2.2 / c.ClockRate + 0.2 : 0;
  std::ostringstream script;
  script << "cd " << Quote(dir_) << "\n";
  if (c.Stdio) {
    // Both ends on pipes: socat runs each side and joins their stdio.
    const std::string oursStdio = std::string(ZUVUVE_XFER) + " --clock-rate " +
                                  std::to_string(c.ClockRate) + (weSend ? " send " : " receive ") +
                                  c.OurArgs + (weSend ? " in.bin" : " out.bin");
    const std::string late = "sleep " + std::to_string(startDelay) + "; exec " + peer;
    script << "timeout 200 socat SYSTEM:" << Quote(oursStdio + " 2>ours.log; echo $? >ours.rc")
           << " SYSTEM:" << Quote(late) << " 2>peer.log\n";
  } else {
    script << "timeout 200 " << ours << " 2>ours.log & ours=$!\n"
           << "for i in $(seq 200); do [ -e link ] && break; sleep 0.02; done\n"
           << "sleep " << startDelay << "\n"
           << "timeout 200 socat OPEN:" << link << ",rawer,echo=0,noctty EXEC:" << Quote(peer)
           << " 2>peer.log\n"
           << "wait $ours; echo $? >ours.rc\n";
  }
  ASSERT_EQ(std::system(("bash -c " + Quote(script.str())).c_str()), 0);

  const std::string oursLog = ReadText(dir_ + "/ours.log");
  const std::string peerLog = ReadText(dir_ + "/peer.log");
  SCOPED_TRACE("zuvuve-xfer: " + oursLog + "\nlrzsz: " + peerLog);
  EXPECT_EQ(ReadText(dir_ + "/ours.rc"), "0\n");
  EXPECT_NE(oursLog.find(weSend ? ": sent " : ": received "), std::string::npos) << oursLog;
  EXPECT_EQ(oursLog.find("Xfer"), std::string::npos) << "no internal name in a success: " << oursLog;
  const Bytes got = ReadFile(dir_ + "/out.bin");
  const Bytes want = Expected(data, c);
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << "content differs";
}

constexpr int FastSender = 8;
constexpr int FastReceiver = 50;

std::vector<PeerCase> Cases() {
  std::vector<PeerCase> cases;
  auto add = [&](const std::string& name, Side side, const std::string& ourArgs,
                 const std::string& peer, std::initializer_list<size_t> sizes, int rate = 0) {
    if (rate == 0) rate = side == Side::OurSender ? FastSender : FastReceiver;
    for (size_t size : sizes) {
      cases.push_back({name + "_" + std::to_string(size) + (rate == 1 ? "_RealClock" : ""), side,
                       ourArgs, peer, size, rate});
    }
  };
  const auto all = {size_t{0}, size_t{1}, size_t{127}, size_t{128}, size_t{129},
                    size_t{1024}, size_t{1025}, size_t{8192}, size_t{100'000}};
  // Our sender purges before every block until the clock's next step, so it
  // sends one block per clock unit: about 100 kB in 128-byte blocks would
  // take over three minutes even at rate 8, and goes in 1K blocks only.
  add("SendToRxCrc", Side::OurSender, "--xmodem", "rx --xmodem -c",
      {0, 1, 127, 128, 129, 1024, 1025, 8192});
  add("SendToRxChecksum", Side::OurSender, "--xmodem", "rx --xmodem", {1, 128, 129, 8192});
  add("Send1kToRxCrc", Side::OurSender, "--xmodem-1k", "rx --xmodem -c",
      {0, 1, 1024, 1025, 8192, 100'000});
  add("Send1kToRxChecksum", Side::OurSender, "--xmodem-1k", "rx --xmodem", {1025, 8192});
  add("ReceiveFromSx", Side::OurReceiver, "--xmodem", "sx --xmodem", all);
  add("ReceiveFromSx1k", Side::OurReceiver, "--xmodem", "sx --xmodem -k",
      {1, 1024, 1025, 8192, 100'000});
  add("ReceiveChecksumFromSx", Side::OurReceiver, "--xmodem --checksum", "sx --xmodem",
      {129, 1025});
  add("Send1kToRxCrc", Side::OurSender, "--xmodem-1k", "rx --xmodem -c", {1025}, 1);
  add("ReceiveFromSx1k", Side::OurReceiver, "--xmodem", "sx --xmodem -k", {1025}, 1);
  // The default line, stdio, as under picocom --send-cmd or ssh.
  cases.push_back({"StdioSend1kToRxCrc_3000", Side::OurSender, "--xmodem-1k", "rx --xmodem -c", 3000,
                   FastSender, true});
  cases.push_back({"StdioReceiveFromSx_3000", Side::OurReceiver, "--xmodem", "sx --xmodem", 3000,
                   FastReceiver, true});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Lrzsz, XmodemPeersTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<PeerCase>& p) { return p.param.Name; });

// The tool's own refusals and failures, with nobody on the line.
using XferToolTest = ToolTest;

TEST_F(XferToolTest, BadUsageEndsWithStatusTwo) {
  for (const char* args :
       {"", "send", "send --xmodem", "send in.bin", "receive --xmodem-1k f", "copy --xmodem f",
        "send --xmodem --checksum f", "--line bogus send --xmodem f", "--line",
        "--clock-rate 0 send --xmodem f", "--clock-rate x receive --xmodem f",
        "send --xmodem a b"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Run(args), 2);
    EXPECT_NE(Err().find("zuvuve-xfer: "), std::string::npos) << Err();
    EXPECT_TRUE(Out().empty());
  }
}

TEST_F(XferToolTest, HelpNamesTheClockRateAsATestingAid) {
  EXPECT_EQ(Run("--help"), 0);
  EXPECT_NE(Out().find("--clock-rate N   testing aid"), std::string::npos) << Out();
  EXPECT_NE(Out().find("stdio"), std::string::npos);
}

TEST_F(XferToolTest, AReceptionThatFailsLeavesNoFile) {
  // Nobody on the pty: ten fruitless prompts, then a cancel.
  EXPECT_EQ(Run("--clock-rate 50 --line pty:" + dir_ + "/link receive --xmodem out.bin"), 1);
  EXPECT_NE(Err().find("out.bin not received: no answer from the other side (XferNoResponse)"),
            std::string::npos)
      << Err();
  EXPECT_FALSE(Exists("out.bin"));
  EXPECT_FALSE(Exists("link")) << "the link goes at the end";
}

TEST_F(XferToolTest, ASendWithNobodyToStartItFails) {
  std::ofstream(dir_ + "/in.bin") << "data";
  EXPECT_EQ(Run("--clock-rate 50 --line pty:" + dir_ + "/link send --xmodem in.bin"), 1);
  EXPECT_NE(Err().find("in.bin not sent: the other side never started (XferStartFailed)"),
            std::string::npos)
      << Err();
}

TEST_F(XferToolTest, AFileThatCannotBeReadIsNotSent) {
  EXPECT_EQ(Run("--clock-rate 50 --line pty:" + dir_ + "/link send --xmodem missing.bin"), 1);
  // The local cause comes first and alone: no exchange result beside it.
  EXPECT_NE(Err().find("missing.bin not sent: cannot open missing.bin: "), std::string::npos) << Err();
  EXPECT_EQ(Err().find("(Xfer"), std::string::npos) << Err();
}

TEST_F(XferToolTest, AYmodemSendThatMatchesNothingSaysSo) {
  EXPECT_EQ(Run("--clock-rate 50 --line pty:" + dir_ + "/link send --ymodem '*.nomatch'"), 1);
  EXPECT_NE(Err().find("send --ymodem: no file matches *.nomatch"), std::string::npos) << Err();
}

TEST_F(XferToolTest, VersionIsNamedAsTheTerminalNamesIt) {
  EXPECT_EQ(Run("--version"), 0);
  EXPECT_EQ(Out(), std::string("zuvuve-xfer ") + ZUVUVE_VERSION + "\n");
}

// A line whose host tty cannot do the tool's 19200 baud: one line on stderr
// names the refusal, the status is 1, and nothing reaches the line (no
// transfer starts). The tty is a pty slave held here; the refusal comes from
// a preloaded stand-in for a driver that answers such a speed with EINVAL.
TEST_F(XferToolTest, ALineThatRefusesTheSettingsEndsBeforeAnyTransfer) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  // The sanitizer's runtime need not come first when the stand-in is preloaded.
  const std::string env = "LD_PRELOAD=" + Quote(REFUSE_SPEED_SHIM) +
                          " ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 ";
  EXPECT_EQ(RunWith(env, "--clock-rate 50 --line " + slave + " receive --xmodem out.bin"), 1);
  EXPECT_EQ(Err(), "zuvuve-xfer: COM1 refused 19200,N,8,1: Invalid argument (" + slave + ")\n");
  EXPECT_FALSE(Exists("out.bin"));
  char b = 0;
  EXPECT_LT(read(master, &b, 1), 0) << "a byte reached the line: " << int(b);
  close(master);
}

}  // namespace
