// zuvuve-xfer's Zmodem batches against lrzsz (sz, rz) and the npm package
// zmodem.js (tests/xfer/zmodemjs_peer.js, skipped where node or the package
// is missing): over a
// pseudo-terminal (zuvuve-xfer holds the master, lrzsz gets the slave's
// line through socat, as pipes) and on the tool's own stdin and stdout
// with socat between, as under picocom --send-cmd.
//
// Each case sends one batch and checks every file's size and content on the
// receiving side, and the tool's line for it. Zmodem streams and waits only
// for bytes that do not come, so every case runs on the real clock.
#include <gtest/gtest.h>

#include "PeerFiles.h"
#include "ToolFixture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace peerfiles;

void WriteText(const std::string& path, const std::string& text) {
  WriteFile(path, Bytes(text.begin(), text.end()));
}

enum class Side { OurSender, OurReceiver };

constexpr time_t OldTime = 1'600'000'000;  // 2020-09-13

struct BatchFile {
  std::string Name;
  size_t Size;
};

struct ZmCase {
  std::string Name;
  Side Ours;
  std::vector<BatchFile> Files;
  bool Stdio = false;
  // Our receiver: names already taken in its directory, and the names the
  // files must then be stored under (in the order of Files).
  std::vector<std::string> Taken = {};
  std::vector<std::string> StoredAs = {};
  bool Js = false;  // the peer is zmodem.js (tests/xfer/zmodemjs_peer.js), not lrzsz
};
void PrintTo(const ZmCase& c, std::ostream* os) { *os << c.Name; }

class ZmodemPeersTest : public testing::TestWithParam<ZmCase> {
 protected:
  void SetUp() override {
    for (const char* tool : {"sz", "rz", "socat"}) {
      if (!Have(tool)) GTEST_SKIP() << tool << " is not installed (lrzsz, socat)";
    }
    if (GetParam().Js && std::system("NODE_PATH=\"$(npm root -g 2>/dev/null)\" node -e "
                                     "'require(\"zmodem.js\")' >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "node or the npm package zmodem.js is not installed";
    }
    char dirTemplate[] = "/tmp/zuvuve-e2e-zm-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    dir_ = dirTemplate;
    ASSERT_EQ(mkdir((dir_ + "/from").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir_ + "/to").c_str(), 0755), 0);
  }
  void TearDown() override {
    if (!dir_.empty() && !HasFailure()) std::system(("rm -rf " + Quote(dir_)).c_str());
  }
  std::string dir_;
};

TEST_P(ZmodemPeersTest, Batch) {
  const ZmCase& c = GetParam();
  const bool weSend = c.Ours == Side::OurSender;
  std::vector<Bytes> data;
  std::string names;
  for (size_t i = 0; i < c.Files.size(); ++i) {
    data.push_back(Content(c.Files[i].Size, static_cast<unsigned>(i + c.Files[i].Size)));
    WriteFile(dir_ + "/from/" + c.Files[i].Name, data.back());
    // A time of last change well in the past, which a received file keeps.
    const timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT},
                               {.tv_sec = OldTime + static_cast<time_t>(i), .tv_nsec = 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir_ + "/from/" + c.Files[i].Name).c_str(), times, 0), 0);
    names += " " + Quote(c.Files[i].Name);
  }
  for (const std::string& t : c.Taken) WriteFile(dir_ + "/to/" + t, Content(10, 99));

  const std::string js = "NODE_PATH=\"$(npm root -g)\" exec node " +
                         Quote(std::string(ZUVUVE_E2E_DIR) + "/zmodemjs_peer.js");
  const std::string peer = c.Js ? (weSend ? js + " receive ." : js + " send" + names)
                                : (weSend ? "rz" : "sz" + names);
  const std::string oursDir = dir_ + (weSend ? "/from" : "/to");
  const std::string peerDir = dir_ + (weSend ? "/to" : "/from");
  const std::string command =
      std::string(ZUVUVE_XFER) + (weSend ? " send --zmodem" + names : " receive --zmodem");
  // socat reads quotes in its addresses itself: each side's command goes
  // through a script of its own.
  WriteText(dir_ + "/peer.sh", (c.Js ? "" : "exec ") + peer + "\n");
  WriteText(dir_ + "/ours.sh", command + " 2>../ours.log; echo $? >../ours.rc\n");
  std::ostringstream script;
  if (c.Stdio) {
    script << "timeout 100 socat SYSTEM:"
           << Quote("cd " + oursDir + " && exec sh ../ours.sh")
           << " SYSTEM:" << Quote("cd " + peerDir + " && exec sh ../peer.sh")
           << " 2>" << Quote(dir_ + "/peer.log") << "\n";
  } else {
    const std::string link = dir_ + "/link";
    script << "cd " << Quote(oursDir) << "\n"
           << "timeout 100 " << std::string(ZUVUVE_XFER) << " --line pty:" << link
           << command.substr(std::string(ZUVUVE_XFER).size()) << " 2>../ours.log & ours=$!\n"
           << "for i in $(seq 200); do [ -e ../link ] && break; sleep 0.02; done\n"
           << "cd " << Quote(peerDir) << "\n"
           << "timeout 100 socat OPEN:" << link << ",rawer,echo=0,noctty EXEC:"
           << Quote("sh ../peer.sh") << " 2>../peer.log\n"
           << "wait $ours; echo $? >../ours.rc\n";
  }
  ASSERT_EQ(std::system(("bash -c " + Quote(script.str())).c_str()), 0);

  const std::string oursLog = ReadText(dir_ + "/ours.log");
  SCOPED_TRACE("zuvuve-xfer: " + oursLog + "\nlrzsz: " + ReadText(dir_ + "/peer.log"));
  EXPECT_EQ(ReadText(dir_ + "/ours.rc"), "0\n");
  EXPECT_NE(oursLog.find(": done, " + std::to_string(c.Files.size()) + " files,"),
            std::string::npos);
  for (size_t i = 0; i < c.Files.size(); ++i) {
    const std::string stored = weSend || c.StoredAs.empty() ? c.Files[i].Name : c.StoredAs[i];
    SCOPED_TRACE(stored);
    const Bytes got = ReadFile(dir_ + "/to/" + stored);
    EXPECT_TRUE(Exists(dir_ + "/to/" + stored));
    EXPECT_EQ(got.size(), data[i].size());
    EXPECT_TRUE(got == data[i]) << "content differs";
    // Our receiver keeps the sender's time; so does rz ours (zmodem.js's
    // receiving script writes the file without it).
    if (!weSend || !c.Js) {
      struct stat st {};
      ASSERT_EQ(stat((dir_ + "/to/" + stored).c_str(), &st), 0);
      EXPECT_EQ(st.st_mtime, OldTime + static_cast<time_t>(i));
    }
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
  // Nothing staged is left behind.
  EXPECT_NE(std::system(("ls -a " + Quote(dir_ + "/to") + " | grep -q zuvuve-").c_str()), 0);
}

const std::vector<BatchFile> Sizes = {{"zero.bin", 0},         {"one.bin", 1},
                                      {"k-1.bin", 1023},       {"k.bin", 1024},
                                      {"k+1.bin", 1025},       {"64k.bin", 65536},
                                      {"with spaces.dat", 3000}, {"mib.bin", 1u << 20}};
const std::vector<BatchFile> Few = {{"a.txt", 0}, {"b c.bin", 1025}, {"d.dat", 70'000}};

std::vector<ZmCase> Cases() {
  return {
      {"SendToRz", Side::OurSender, Sizes},
      {"ReceiveFromSz", Side::OurReceiver, Sizes},
      {"StdioSendToRz", Side::OurSender, Few, true},
      {"StdioReceiveFromSz", Side::OurReceiver, Few, true},
      {"ReceiveFromSzIntoTakenNames", Side::OurReceiver, Few, false,
       {"a.txt", "b c.bin", "$ c.bin"}, {"$.txt", "$$c.bin", "d.dat"}},
      {"SendToZmodemJs", Side::OurSender, Sizes, false, {}, {}, true},
      {"ReceiveFromZmodemJs", Side::OurReceiver, Sizes, false, {}, {}, true},
      {"StdioSendToZmodemJs", Side::OurSender, Few, true, {}, {}, true},
  };
}

INSTANTIATE_TEST_SUITE_P(Peers, ZmodemPeersTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<ZmCase>& p) { return p.param.Name; });

}  // namespace

namespace {

using XferZmodemToolTest = ToolTest;

TEST_F(XferZmodemToolTest, BadUsageEndsWithStatusTwo) {
  for (const char* args : {"send --zmodem", "receive --zmodem f", "receive --zmodem --checksum",
                           "send --zmodem --ymodem f"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Run(args), 2);
    EXPECT_NE(Err().find("zuvuve-xfer: "), std::string::npos) << Err();
  }
}

TEST_F(XferZmodemToolTest, NothingMatchingFailsAtOnceWithNothingSent) {
  EXPECT_EQ(Run("--line none send --zmodem '*.none'"), 1);
  EXPECT_NE(Err().find("send --zmodem: no file sent"), std::string::npos) << Err();
  EXPECT_NE(Err().find("send --zmodem: failed, 0 files"), std::string::npos) << Err();
}

TEST_F(XferZmodemToolTest, HelpShowsTheZmodemCommands) {
  EXPECT_EQ(Run("--help"), 0);
  EXPECT_NE(Out().find("send --zmodem FILESPEC..."), std::string::npos) << Out();
  EXPECT_NE(Out().find("receive --zmodem"), std::string::npos) << Out();
}

}  // namespace
