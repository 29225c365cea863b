// How zuvuve-xfer ends when its peer does something no real peer does on
// demand (tests/e2e/xfer_peer.py plays it): a sender that sends one EOT and
// then falls silent or hangs up, a TCP peer that closes in mid-transfer, a
// signal while the tool waits. The tool never waits for ever: it ends at
// once on a hang-up or a signal, and after --silence seconds of nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <ostream>
#include <string>

#include "PeerFiles.h"
#include "ToolFixture.h"

namespace {

using namespace peerfiles;

class XferEndsTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    if (!Have("python3")) GTEST_SKIP() << "python3 is not installed";
  }
  // Runs the scripted peer; its key=value results.
  std::map<std::string, std::string> Peer(const std::string& peerCase, const std::string& args) {
    const std::string cmd = "cd " + Quote(dir_) + " && timeout 200 python3 " +
                            Quote(std::string(ZUVUVE_E2E_DIR) + "/xfer_peer.py") + " " + peerCase + " " +
                            Quote(ZUVUVE_XFER) + " " + args + " >peer.out 2>peer.err";
    EXPECT_EQ(std::system(("bash -c " + Quote(cmd)).c_str()), 0) << ReadText(dir_ + "/peer.err");
    std::map<std::string, std::string> out;
    std::istringstream in(ReadText(dir_ + "/peer.out"));
    std::string line;
    while (std::getline(in, line)) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
  }
  std::string ToolLog() { return ReadText(dir_ + "/tool.log"); }
  static double Seconds(const std::map<std::string, std::string>& r) {
    return r.contains("seconds") ? std::atof(r.at("seconds").c_str()) : 1e9;
  }
};

constexpr char Cancel[] = "181818";  // three CANs, as hex

// One EOT after the last block, then nothing: every block was accepted, so
// the file is kept and the end reported complete with a note, at once on a
// hang-up, after the silence bound otherwise.
struct LoneEotCase {
  std::string Name;
  std::string PeerCase;
  std::string Args;
  double AtLeast, AtMost;  // seconds from the EOT to the tool's exit
  std::string Note;
};
// Test names and failure messages show a case by its name.
void PrintTo(const LoneEotCase& c, std::ostream* os) { *os << c.Name; }

class XferLoneEotTest : public XferEndsTest, public testing::WithParamInterface<LoneEotCase> {};

TEST_P(XferLoneEotTest, TheFileIsKeptAndTheEndNoted) {
  const LoneEotCase& c = GetParam();
  const auto r = Peer(c.PeerCase, c.Args + " receive --xmodem out.bin");
  SCOPED_TRACE(ToolLog());
  EXPECT_EQ(r.at("rc"), "0");
  EXPECT_GE(Seconds(r), c.AtLeast);
  EXPECT_LE(Seconds(r), c.AtMost);
  EXPECT_EQ(ReadFile(dir_ + "/out.bin").size(), 128u);
  EXPECT_NE(ToolLog().find("note: the sender sent one EOT after its last block, then " + c.Note),
            std::string::npos);
  EXPECT_NE(ToolLog().find(": received out.bin, 128 bytes"), std::string::npos);
  // The lone EOT is acknowledged at the end, and nothing is cancelled.
  EXPECT_EQ(r.at("after").find(Cancel), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, XferLoneEotTest,
    testing::Values(LoneEotCase{"HangUp", "lone-eot-hangup", "", 0, 3, "hung up"},
                    // Within seconds, long before the silence bound.
                    LoneEotCase{"Silence", "lone-eot-silent", "", 1.9, 10, "fell silent"}),
    [](const auto& p) { return p.param.Name; });

// An end signal acts within a second in every wait, with the cancel sent.
struct SignalCase {
  std::string Name;
  std::string Args;
  std::string Result;
};
// Test names and failure messages show a case by its name.
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.Name; }

class XferSignalTest : public XferEndsTest, public testing::WithParamInterface<SignalCase> {};

TEST_P(XferSignalTest, EndsWithinASecondWithTheCancel) {
  const SignalCase& c = GetParam();
  WriteFile(dir_ + "/in.bin", Content(3000, 1));
  const auto r = Peer("signal-at-start", c.Args);
  SCOPED_TRACE(ToolLog());
  EXPECT_EQ(r.at("rc"), "1");
  EXPECT_LT(Seconds(r), 1.0);
  EXPECT_NE(r.at("after").find(Cancel), std::string::npos) << r.at("after");
  EXPECT_NE(ToolLog().find(c.Result + ", 0 bytes"), std::string::npos);
  EXPECT_NE(ToolLog().find("ended by a signal"), std::string::npos);
  EXPECT_FALSE(Exists("out.bin"));
}

INSTANTIATE_TEST_SUITE_P(
    Waits, XferSignalTest,
    testing::Values(SignalCase{"ReceiverAwaitingTheFirstBlock", "receive --xmodem out.bin",
                               "out.bin not received: cancelled (XferAborted)"},
                    SignalCase{"SenderAwaitingTheStart", "send --xmodem in.bin",
                               "in.bin not sent: cancelled before the start (XferStartCancelled)"}),
    [](const auto& p) { return p.param.Name; });

// A receiver that took every block and then said nothing to the EOT: sent,
// but the end is not claimed as confirmed.
TEST_F(XferEndsTest, ASendWhoseEndWasNotAnsweredSaysSo) {
  WriteFile(dir_ + "/in.bin", Content(100, 3));
  const auto r = Peer("silent-to-eot", "send --xmodem in.bin");
  SCOPED_TRACE(ToolLog());
  EXPECT_EQ(r.at("rc"), "0");
  EXPECT_NE(ToolLog().find("sent in.bin, 100 bytes, 0 errors; the receiver did not confirm the end"),
            std::string::npos);
}

// A batch that ended well but with a file not stored (its data ended short
// of its size) fails; one whose every file came whole and was kept, and whose
// sender then stopped instead of closing it, is done, and says so.
TEST_F(XferEndsTest, AYmodemFileNotStoredFailsTheBatch) {
  const auto r = Peer("ymodem-short", "receive --ymodem");
  SCOPED_TRACE(ToolLog());
  EXPECT_EQ(r.at("rc"), "1");
  EXPECT_NE(ToolLog().find("receive n.bin: failed (the data ended before the size announced), 128 of 2000 bytes"),
            std::string::npos);
  EXPECT_NE(ToolLog().find("receive --ymodem: failed, 0 files, 0 bytes"), std::string::npos);
  EXPECT_NE(ToolLog().find("; 1 not across"), std::string::npos);
  EXPECT_FALSE(Exists("n.bin"));
}

TEST_F(XferEndsTest, AYmodemBatchLeftUnclosedAfterWholeFilesIsDone) {
  const auto r = Peer("ymodem-unclosed", "--silence 8 receive --ymodem");
  SCOPED_TRACE(ToolLog());
  EXPECT_EQ(r.at("rc"), "0");
  EXPECT_NE(ToolLog().find("receive n.bin: received, 128 bytes"), std::string::npos);
  EXPECT_NE(ToolLog().find("receive --ymodem: done, 1 file, 128 bytes, 0 errors; the sender did not close "
                           "the batch; the line was silent too long"),
            std::string::npos);
  EXPECT_EQ(ReadFile(dir_ + "/n.bin").size(), 128u);
}

TEST_F(XferEndsTest, ATcpPeerThatClosesMidTransferEndsItAsFailedAtOnce) {
  const auto r = Peer("tcp-close", "receive --xmodem out.bin");
  SCOPED_TRACE(ToolLog());
  EXPECT_EQ(r.at("rc"), "1");
  EXPECT_LT(Seconds(r), 2.0);
  EXPECT_NE(ToolLog().find("the line hung up"), std::string::npos);
  EXPECT_FALSE(Exists("out.bin"));
}

TEST_F(XferEndsTest, TheSilenceBoundIsAnOptionWithItsDefaultInTheHelp) {
  EXPECT_EQ(Run("--help"), 0);
  EXPECT_NE(Out().find("--silence S"), std::string::npos);
  EXPECT_NE(Out().find("default 300"), std::string::npos);
  for (const char* bad : {"--silence 0 receive --xmodem f", "--silence x receive --xmodem f",
                          "--silence 86401 receive --xmodem f", "receive --xmodem f --silence"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Run(bad), 2);
  }
}

}  // namespace
