// zuvuve-xfer's Ymodem batches against lrzsz (sb, rb) over a
// pseudo-terminal: zuvuve-xfer holds the pty master (--line pty:LINK) and
// lrzsz gets the slave's line through socat, as pipes. lrzsz flushes its
// terminal's queues right after each answer it writes; on a pty slave that
// throws away bytes the other end has not read yet.
//
// Each case sends a batch of three files and checks every file's size and
// content on the receiving side: Ymodem carries the length, so both sides
// cut the last block's filling away. Our receiver also finds the names
// taken in its directory and stores under '$' names, leaving the old files
// as they were.
//
// Clock rates. Our sender purges before every block until a one-unit wait
// passes quietly, so it is run faster (--clock-rate) for the large files;
// only our time-outs shrink, lrzsz's stay. rb takes an EOT only after about
// a second of silence behind it, and our sender resends an EOT after ten
// units, so those must last well over a second: rate 8 at most. An empty
// file makes that matter: right after the header's ACK comes rb's 'C' for
// the data, which no block's purge swallows, so our sender takes it as a
// failed answer to its EOT and sends a second EOT at once; rb calls the pair
// a bad block header, purges, asks again with 'C', and takes the next lone
// EOT. Our receiver has no such bound and runs at rate 50. One case each
// way runs at the real rate.
#include <gtest/gtest.h>

#include "PeerFiles.h"
#include "ToolFixture.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace peerfiles;


enum class Side { OurSender, OurReceiver };

struct BatchFile {
  std::string Name;
  size_t Size;
};

struct YmCase {
  std::string Name;
  Side Ours;
  std::string Peer;  // the lrzsz command
  std::vector<BatchFile> Files;
  int ClockRate;
  // Our receiver: names already taken in its directory, and the names the
  // files must then be stored under (in the order of Files).
  std::vector<std::string> Taken;
  std::vector<std::string> StoredAs;
  bool Stdio = false;  // our side on its own stdin and stdout, socat between
};
void PrintTo(const YmCase& c, std::ostream* os) { *os << c.Name; }

class YmodemPeersTest : public BatchFolderTest<YmCase> {};

TEST_P(YmodemPeersTest, Batch) {
  const YmCase& c = GetParam();
  const bool weSend = c.Ours == Side::OurSender;
  std::vector<Bytes> data;
  std::string names;
  for (size_t i = 0; i < c.Files.size(); ++i) {
    data.push_back(Content(c.Files[i].Size, static_cast<unsigned>(i + c.Files[i].Size)));
    WriteFile(dir_ + "/from/" + c.Files[i].Name, data.back());
    names += " " + c.Files[i].Name;
  }
  for (const std::string& t : c.Taken) WriteFile(dir_ + "/to/" + t, Content(10, 99));

  const std::string link = dir_ + "/link";
  const std::string ours = std::string(ZUVUVE_XFER) + " --clock-rate " +
                           std::to_string(c.ClockRate) + " --line pty:" + link +
                           (weSend ? " send --ymodem" + names : std::string(" receive --ymodem"));
  // Our side in one folder, lrzsz in the other.
  std::ostringstream script;
  if (c.Stdio) {
    // The default line, as under picocom --send-cmd: socat runs both sides
    // and joins their standard input and output.
    const std::string oursStdio =
        std::string(ZUVUVE_XFER) + " --clock-rate " + std::to_string(c.ClockRate) +
        (weSend ? " send --ymodem" + names : std::string(" receive --ymodem"));
    const std::string oursDir = dir_ + (weSend ? "/from" : "/to");
    const std::string peerDir = dir_ + (weSend ? "/to" : "/from");
    script << "timeout 200 socat SYSTEM:"
           << Quote("cd " + Quote(oursDir) + " && " + oursStdio +
                    " 2>../ours.log; echo $? >../ours.rc")
           << " SYSTEM:" << Quote("cd " + Quote(peerDir) + " && exec " + c.Peer +
                                 (weSend ? std::string() : names))
           << " 2>" << Quote(dir_ + "/peer.log") << "\n";
  } else if (weSend) {
    // rb sends its first 'C' after a second, when our sender's first purge
    // is over at any rate.
    script << "cd " << Quote(dir_ + "/from") << "\n"
           << "timeout 200 " << ours << " 2>../ours.log & ours=$!\n"
           << "for i in $(seq 200); do [ -e ../link ] && break; sleep 0.02; done\n"
           << "cd ../to\n"
           << "timeout 200 socat OPEN:" << link << ",rawer,echo=0,noctty EXEC:"
           << Quote(c.Peer) << " 2>../peer.log\n"
           << "wait $ours; echo $? >../ours.rc\n";
  } else {
    script << "cd " << Quote(dir_ + "/to") << "\n"
           << "timeout 200 " << ours << " 2>../ours.log & ours=$!\n"
           << "for i in $(seq 200); do [ -e ../link ] && break; sleep 0.02; done\n"
           << "cd ../from\n"
           << "timeout 200 socat OPEN:" << link << ",rawer,echo=0,noctty EXEC:"
           << Quote(c.Peer + names) << " 2>../peer.log\n"
           << "wait $ours; echo $? >../ours.rc\n";
  }
  ASSERT_EQ(std::system(("bash -c " + Quote(script.str())).c_str()), 0);

  const std::string oursLog = ReadText(dir_ + "/ours.log");
  SCOPED_TRACE("zuvuve-xfer: " + oursLog + "\nlrzsz: " + ReadText(dir_ + "/peer.log"));
  EXPECT_EQ(ReadText(dir_ + "/ours.rc"), "0\n");
  EXPECT_NE(oursLog.find(": done, " + std::to_string(c.Files.size()) + (c.Files.size() == 1 ? " file," : " files,")),
            std::string::npos);
  for (size_t i = 0; i < c.Files.size(); ++i) {
    const std::string stored = weSend || c.StoredAs.empty() ? c.Files[i].Name : c.StoredAs[i];
    SCOPED_TRACE(stored);
    const Bytes got = ReadFile(dir_ + "/to/" + stored);
    EXPECT_TRUE(Exists(dir_ + "/to/" + stored));
    EXPECT_EQ(got.size(), data[i].size());
    EXPECT_TRUE(got == data[i]) << "content differs";
    // One line per file: its name, its size, its result.
    const std::string line = (weSend ? "send " : "receive ") + stored;
    const std::string tail = std::to_string(data[i].size()) + " bytes";
    const size_t at = oursLog.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    const std::string fileLine = oursLog.substr(at, oursLog.find('\n', at) - at);
    EXPECT_NE(fileLine.find(weSend ? ": sent, " + tail : ": received, " + tail), std::string::npos)
        << fileLine;
  }
  for (const std::string& t : c.Taken) {
    EXPECT_TRUE(ReadFile(dir_ + "/to/" + t) == Content(10, 99)) << t << " was overwritten";
  }
}

constexpr int FastSender = 8;
constexpr int FastReceiver = 50;

const std::vector<BatchFile> Batch = {
    {"empty.txt", 0}, {"small.bin", 1025}, {"large.dat", 100'000}};

std::vector<YmCase> Cases() {
  return {
      {"SendToRb", Side::OurSender, "rb --ymodem -y", Batch, FastSender, {}, {}},
      {"ReceiveFromSb1k", Side::OurReceiver, "sb --ymodem -k", Batch, FastReceiver, {}, {}},
      {"ReceiveFromSb", Side::OurReceiver, "sb --ymodem", Batch, FastReceiver, {}, {}},
      {"ReceiveFromSb1kIntoTakenNames", Side::OurReceiver, "sb --ymodem -k", Batch, FastReceiver,
       {"empty.txt", "small.bin", "$mall.bin", "large.dat"},
       {"$mpty.txt", "$$all.bin", "$arge.dat"}},
      // At the real rate every block costs up to two seconds of purge.
      {"SendToRb_RealClock", Side::OurSender, "rb --ymodem -y", {{"a.txt", 0}, {"b.bin", 1025}},
       1, {}, {}},
      {"ReceiveFromSb1k_RealClock", Side::OurReceiver, "sb --ymodem -k",
       {{"a.txt", 0}, {"b.bin", 1025}}, 1, {"b.bin"}, {"a.txt", "$.bin"}},
      {"StdioReceiveFromSb1k", Side::OurReceiver, "sb --ymodem -k",
       {{"a.txt", 0}, {"b.bin", 1025}, {"c.dat", 5000}}, FastReceiver, {}, {}, true},
      {"StdioSendToRb", Side::OurSender, "rb --ymodem -y",
       {{"a.txt", 0}, {"b.bin", 1025}, {"c.dat", 5000}}, FastSender, {}, {}, true},
  };
}

INSTANTIATE_TEST_SUITE_P(Lrzsz, YmodemPeersTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<YmCase>& p) { return p.param.Name; });

}  // namespace

namespace {

// The tool's Ymodem refusals, with nobody on the line.
using XferYmodemToolTest = ToolTest;

TEST_F(XferYmodemToolTest, BadUsageEndsWithStatusTwo) {
  for (const char* args : {"send --ymodem", "receive --ymodem f", "receive --ymodem --checksum",
                           "send --ymodem --xmodem f", "send --xmodem a b"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Run(args), 2);
    EXPECT_NE(Err().find("zuvuve-xfer: "), std::string::npos) << Err();
  }
}

TEST_F(XferYmodemToolTest, NothingMatchingFailsAtOnceWithNothingSent) {
  EXPECT_EQ(Run("--line none send --ymodem '*.none' 'x?'"), 1);
  EXPECT_NE(Err().find("send --ymodem: no file matches *.none x?\n"), std::string::npos) << Err();
  EXPECT_NE(Err().find("send --ymodem: failed, 0 files"), std::string::npos) << Err();
}

TEST_F(XferYmodemToolTest, HelpShowsTheYmodemCommands) {
  EXPECT_EQ(Run("--help"), 0);
  const std::string out = ReadText(dir_ + "/out.log");
  EXPECT_NE(out.find("send --ymodem FILESPEC..."), std::string::npos) << out;
  EXPECT_NE(out.find("receive --ymodem\n"), std::string::npos) << out;
}

}  // namespace
