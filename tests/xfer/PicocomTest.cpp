// The README's external-protocol example end to end: picocom with
// `--send-cmd "zuvuve-xfer send --ymodem"` and `--receive-cmd "zuvuve-xfer
// receive --ymodem"`, lrzsz's rb or sb on the far end of a pty pair, bound
// straight to its tty as a board's or another machine's program is
// (tests/e2e/picocom_run.py drives picocom as a user would). rb throws its
// last ACK away at exit about half the time; picocom must still get its
// terminal back within seconds of the far end's exit, with no errors
// counted for that lost answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <ostream>
#include <string>
#include <sys/stat.h>

#include "PeerFiles.h"
#include "ToolFixture.h"

namespace {

using namespace peerfiles;

enum class Way { Send, Receive };
struct PicocomCase {
  std::string Name;
  Way Dir;
  std::string Protocol;  // ymodem or xmodem
  std::string Result;    // in the tool's last line
  size_t Received;       // bytes the receiving side holds (Xmodem fills the last block)
  double TailLimit;      // seconds the far end's lost last answer may cost
};
// Test names and failure messages show a case by its name.
void PrintTo(const PicocomCase& c, std::ostream* os) { *os << c.Name; }

class PicocomTest : public ToolTest, public testing::WithParamInterface<PicocomCase> {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    for (const char* tool : {"picocom", "rb", "sb", "socat", "python3"}) {
      if (!Have(tool)) GTEST_SKIP() << tool << " is not installed";
    }
  }
};

TEST_P(PicocomTest, TheTransferCommandEndsSoonAfterTheFarEnd) {
  const PicocomCase& c = GetParam();
  const bool send = c.Dir == Way::Send;
  // Our receiver answers each block after a purge of up to two seconds: sb
  // sends 1K blocks (-k) to keep the run short.
  const Bytes data = Content(3000, 7);
  mkdir((dir_ + "/far").c_str(), 0755);
  WriteFile(dir_ + (send ? "/in.bin" : "/far/in.bin"), data);
  const std::string cmd = "cd " + Quote(dir_) + " && timeout 280 python3 " +
                          Quote(std::string(ZUVUVE_E2E_DIR) + "/picocom_run.py") + (send ? " send " : " receive ") +
                          c.Protocol + " " + Quote(dir_) + " " + Quote(ZUVUVE_XFER) + " >run.out 2>run.err";
  ASSERT_EQ(std::system(("bash -c " + Quote(cmd)).c_str()), 0) << ReadText(dir_ + "/run.err");
  std::map<std::string, std::string> r;
  std::istringstream in(ReadText(dir_ + "/run.out"));
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) r[line.substr(0, eq)] = line.substr(eq + 1);
  }
  SCOPED_TRACE(ReadText(dir_ + "/run.out"));
  EXPECT_EQ(r["status"], "0");
  EXPECT_EQ(r["far"], "0");
  EXPECT_NE(r["tool"].find(c.Result), std::string::npos);
  EXPECT_LT(std::atof(r["tail"].c_str()), c.TailLimit);
  Bytes got = ReadFile(dir_ + (send ? "/far/in.bin" : "/in.bin"));
  EXPECT_EQ(got.size(), c.Received);
  got.resize(data.size());
  EXPECT_TRUE(got == data) << "content differs";
}

INSTANTIATE_TEST_SUITE_P(Readme, PicocomTest,
                         // The closing header's lost ACK costs one silent attempt
                         // with its purges (under 8 s); the EOT's, one 10-unit
                         // wait (18 to 20 s).
                         testing::Values(PicocomCase{"SendCommandToRb", Way::Send, "ymodem",
                                                     "done, 1 file, 3000 bytes, 0 errors", 3000, 20},
                                         PicocomCase{"ReceiveCommandFromSb", Way::Receive, "ymodem",
                                                     "done, 1 file, 3000 bytes, 0 errors", 3000, 20},
                                         PicocomCase{"Xmodem1kSendCommandToRx", Way::Send, "xmodem-1k",
                                                     ": sent in.bin, 3000 bytes, 0 errors", 3072, 30},
                                         PicocomCase{"XmodemReceiveCommandFromSx", Way::Receive, "xmodem",
                                                     ": received in.bin, 3072 bytes, 0 errors", 3072, 20}),
                         [](const auto& p) { return p.param.Name; });

}  // namespace
