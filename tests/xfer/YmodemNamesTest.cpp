// Names and files on our side of a Ymodem batch against lrzsz: names with
// spaces and control bytes from sb, read-only files and names with spaces to
// rb. lrzsz runs under socat as in YmodemPeersTest; its command line is a
// script of its own, so that names with spaces reach it as one word each.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "PeerFiles.h"

namespace {

using namespace peerfiles;

struct NamedFile {
  std::string Name;  // on the sending side
  size_t Size;
  mode_t Mode = 0644;
};

struct NamesCase {
  std::string Name;
  bool WeSend;
  std::string Peer;  // the lrzsz command; a sender gets the names after it
  std::vector<NamedFile> Files;
  std::vector<std::string> StoredAs;  // on the receiving side, in the order sent
  std::vector<std::string> Shown;     // our line for each file names it so
};
void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.Name; }

// s as one word for bash, control bytes included.
std::string Word(const std::string& s) { return Quote(s); }

// True when text holds a byte a terminal would act on, other than the
// newline that ends each line.
bool HasControlBytes(const std::string& text) {
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if ((b < 0x20 && b != '\n') || b == 0x7F) return true;
  }
  return false;
}

class YmodemNamesTest : public BatchFolderTest<NamesCase> {};

TEST_P(YmodemNamesTest, Batch) {
  const NamesCase& c = GetParam();
  std::vector<Bytes> data;
  std::string names;
  for (size_t i = 0; i < c.Files.size(); ++i) {
    data.push_back(Content(c.Files[i].Size, static_cast<unsigned>(i + 7)));
    const std::string path = dir_ + "/from/" + c.Files[i].Name;
    WriteFile(path, data.back());
    ASSERT_EQ(chmod(path.c_str(), c.Files[i].Mode), 0);
    names += " " + Word(c.Files[i].Name);
  }
  {
    std::ofstream peer(dir_ + "/peer.sh");
    peer << "cd " << Quote(dir_ + (c.WeSend ? "/to" : "/from")) << " && exec " << c.Peer
         << (c.WeSend ? std::string() : names) << "\n";
  }
  const std::string link = dir_ + "/link";
  // Rates as in YmodemPeersTest: rb needs our EOT resends well over a second apart.
  const std::string ours = std::string(ZUVUVE_XFER) + " --clock-rate " + (c.WeSend ? "8" : "50") +
                           " --line pty:" + link +
                           (c.WeSend ? " send --ymodem" + names : std::string(" receive --ymodem"));
  std::ostringstream script;
  script << "cd " << Quote(dir_ + (c.WeSend ? "/from" : "/to")) << "\n"
         << "timeout 200 " << ours << " 2>../ours.log & ours=$!\n"
         << "for i in $(seq 200); do [ -e ../link ] && break; sleep 0.02; done\n"
         << "timeout 200 socat OPEN:" << link << ",rawer,echo=0,noctty EXEC:'bash ../peer.sh'"
         << " 2>../peer.log\n"
         << "wait $ours; echo $? >../ours.rc\n";
  ASSERT_EQ(std::system(("bash -c " + Quote(script.str())).c_str()), 0);

  const std::string oursLog = ReadText(dir_ + "/ours.log");
  SCOPED_TRACE("zuvuve-xfer: " + oursLog + "\nlrzsz: " + ReadText(dir_ + "/peer.log"));
  EXPECT_EQ(ReadText(dir_ + "/ours.rc"), "0\n");
  EXPECT_NE(oursLog.find(": done, " + std::to_string(c.Files.size()) + (c.Files.size() == 1 ? " file," : " files,")),
            std::string::npos);
  EXPECT_FALSE(HasControlBytes(oursLog)) << "a name reached the terminal raw";
  for (size_t i = 0; i < c.Files.size(); ++i) {
    SCOPED_TRACE(c.StoredAs[i]);
    const Bytes got = ReadFile(dir_ + "/to/" + c.StoredAs[i]);
    EXPECT_EQ(got.size(), data[i].size());
    EXPECT_TRUE(got == data[i]) << "content differs";
    const std::string line = (c.WeSend ? "send " : "receive ") + c.Shown[i];
    const size_t at = oursLog.find(line + (c.WeSend ? ": sent, " : ""));
    ASSERT_NE(at, std::string::npos) << line;
    const std::string fileLine = oursLog.substr(at, oursLog.find('\n', at) - at);
    const std::string tail = std::to_string(data[i].size()) + " bytes";
    EXPECT_NE(fileLine.find(c.WeSend ? ": sent, " + tail : ": received, " + tail),
              std::string::npos)
        << fileLine;
  }
}

const std::string Hostile = "\x1b]0;TITLE\a\x1b[2J\x1b[Hinnocent.txt";

std::vector<NamesCase> Cases() {
  return {
      {"SpaceFromSb", false, "sb --ymodem -k", {{"my file.txt", 25}}, {"my file.txt"},
       {"my file.txt"}},
      {"LeadingSpaceFromSb", false, "sb --ymodem -k", {{" lead.txt", 30}, {"second.txt", 2000}},
       {" lead.txt", "second.txt"}, {" lead.txt", "second.txt"}},
      {"ControlBytesFromSb", false, "sb --ymodem", {{Hostile, 12}},
       {"_]0;TITLE__[2J_[Hinnocent.txt"},
       {R"(_]0;TITLE__[2J_[Hinnocent.txt (sent as \x1b]0;TITLE\x07\x1b[2J\x1b[Hinnocent.txt))"}},
      {"SpaceAndReadOnlyToRb", true, "rb --ymodem -y",
       {{"my file.txt", 25}, {"ro.txt", 1500, 0444}}, {"my file.txt", "ro.txt"},
       {"my file.txt", "ro.txt"}},
  };
}

INSTANTIATE_TEST_SUITE_P(Lrzsz, YmodemNamesTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<NamesCase>& p) { return p.param.Name; });

}  // namespace
