// zuvuve-xfer against python3-xmodem, a second independent Xmodem peer, on
// the tool's stdio line (tests/xfer/xmodem_py_peer.py): it sends with
// 128-byte and 1K blocks to our receiver asking for CRC or checksums, and
// receives from our sender in both check modes. Skipped where no python3
// has the xmodem module (Debian: python3-xmodem).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <ostream>
#include <sstream>
#include <string>

#include "PeerFiles.h"
#include "ToolFixture.h"

namespace {

using namespace peerfiles;

// A python3 that has the module: the one on PATH, else the system's.
std::string PythonWithXmodem() {
  for (const char* py : {"python3", "/usr/bin/python3"}) {
    if (std::system((std::string(py) + " -c 'import xmodem' >/dev/null 2>&1").c_str()) == 0) return py;
  }
  return "";
}

struct PyCase {
  std::string Name;
  std::string PeerWay;   // send: python3-xmodem sends; recv: it receives
  std::string PeerMode;  // xmodem / xmodem1k (sending), crc / checksum (receiving)
  std::string OurArgs;
  size_t Size;
  std::string Env = "";  // for the peer: XMODEM_TIMEOUT, XMODEM_RETRY
};
void PrintTo(const PyCase& c, std::ostream* os) { *os << c.Name; }

class XmodemPyPeersTest : public ToolTest, public testing::WithParamInterface<PyCase> {};

TEST_P(XmodemPyPeersTest, Transfer) {
  const PyCase& c = GetParam();
  const std::string py = PythonWithXmodem();
  if (py.empty()) GTEST_SKIP() << "no python3 with the xmodem module (python3-xmodem)";
  const Bytes data = Content(c.Size, 11);
  const bool weReceive = c.PeerWay == "send";
  WriteFile(dir_ + "/in.bin", data);
  const std::string cmd = "cd " + Quote(dir_) + " && " + c.Env + " timeout 200 " + py + " " +
                          Quote(std::string(ZUVUVE_E2E_DIR) + "/xmodem_py_peer.py") + " " + c.PeerWay + " " +
                          c.PeerMode + (weReceive ? " in.bin " : " out.bin ") + Quote(ZUVUVE_XFER) + " " +
                          c.OurArgs + (weReceive ? " out.bin" : " in.bin") + " >peer.out 2>peer.err";
  ASSERT_EQ(std::system(("bash -c " + Quote(cmd)).c_str()), 0) << ReadText(dir_ + "/peer.err");
  const std::string out = ReadText(dir_ + "/peer.out");
  SCOPED_TRACE(out + ReadText(dir_ + "/tool.log"));
  EXPECT_NE(out.find("ok=True"), std::string::npos);
  EXPECT_NE(out.find("rc=0"), std::string::npos);
  Bytes got = ReadFile(dir_ + "/out.bin");
  ASSERT_GE(got.size(), data.size());
  got.resize(data.size());  // both fill the last block: 0x1A from python3-xmodem, 0 from us
  EXPECT_TRUE(got == data) << "content differs";
}

// Our receiver runs its clock 50 times faster; our sender 8 times (each of
// its purges must still end before python3-xmodem's answer wait).
INSTANTIATE_TEST_SUITE_P(
    Python, XmodemPyPeersTest,
    testing::Values(PyCase{"SendsToOurCrcReceiver", "send", "xmodem", "--clock-rate 50 receive --xmodem", 3000},
                    PyCase{"Sends1kToOurCrcReceiver", "send", "xmodem1k", "--clock-rate 50 receive --xmodem", 5000},
                    PyCase{"SendsToOurChecksumReceiver", "send", "xmodem",
                           "--clock-rate 50 receive --xmodem --checksum", 3000},
                    PyCase{"ReceivesCrcFromOurSender", "recv", "crc", "--clock-rate 8 send --xmodem", 3000},
                    PyCase{"ReceivesCrcFrom1kSender", "recv", "crc", "--clock-rate 8 send --xmodem-1k", 5000},
                    PyCase{"ReceivesChecksumFromOurSender", "recv", "checksum", "--clock-rate 8 send --xmodem",
                           3000},
                    // At the real clock rate, with a peer that gives up after
                    // one wait of 1 s (python3-xmodem's timeout=1): without
                    // --fast each block waits for the clock's two-second step.
                    PyCase{"ImpatientReceiverFromOurFastSender", "recv", "crc", "--fast send --xmodem", 20000,
                           "XMODEM_TIMEOUT=1 XMODEM_RETRY=1"},
                    PyCase{"ImpatientReceiverFromOurFast1kSender", "recv", "crc", "--fast send --xmodem-1k", 40000,
                           "XMODEM_TIMEOUT=1 XMODEM_RETRY=1"},
                    PyCase{"ImpatientSenderToOurFastReceiver", "send", "xmodem1k", "--fast receive --xmodem", 40000,
                           "XMODEM_TIMEOUT=1 XMODEM_RETRY=1"}),
    [](const auto& p) { return p.param.Name; });

}  // namespace
