// zuvuve-xfer and the files on its own side, with nobody or a scripted
// peer on the line: only regular files are read or written, and none of
// that ever waits without bound.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "PeerFiles.h"
#include "ToolFixture.h"

namespace {

using namespace peerfiles;

using XferFilesTest = ToolTest;

bool IsFifo(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// A FIFO that nobody writes or reads would hold the open or the first read
// for ever: each command refuses it at once, as a missing file, and leaves
// it as it was. Run bounds every run to 60 s.
TEST_F(XferFilesTest, AFifoIsRefusedAtOnceAndLeftAlone) {
  struct Case {
    const char* Args;
    const char* Says;
  };
  const Case cases[] = {
      {"send --xmodem fifo", "cannot open fifo"},
      {"send --xmodem-1k link-to-fifo", "cannot open link-to-fifo"},
      {"receive --xmodem fifo", "cannot create fifo"},
      {"send --ymodem fifo", "no file matches fifo"},
  };
  ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("fifo", (dir_ + "/link-to-fifo").c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args);
    EXPECT_EQ(Run(std::string("--clock-rate 50 --line none ") + c.Args), 1);
    EXPECT_NE(Err().find(c.Says), std::string::npos) << Err();
    EXPECT_TRUE(IsFifo(dir_ + "/fifo"));
  }
}

// What a folder holds, entry by entry: name and content, or where a link
// points. Hidden entries included, so a staged file left behind shows.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name == "err.log" || name == "out.log" || name == "sx.log") continue;
    if (e.is_symlink()) {
      out.push_back(name + " -> " + std::filesystem::read_symlink(e.path()).string());
    } else {
      const Bytes b = ReadFile(e.path().string());
      out.push_back(name + " = " + std::string(b.begin(), b.end()));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// An Xmodem reception that fails, or ends by a signal, leaves an existing
// file, and a symlink and the file it points to, exactly as they were.
TEST_F(XferFilesTest, AFailedReceptionLeavesTheExistingFileAsItWas) {
  struct Case {
    const char* Name;
    const char* Target;  // the name given
    const char* EndBy;   // "" for the reception's own end, or a signal
  };
  const Case cases[] = {
      {"nobody sends", "old.bin", ""},
      {"nobody sends, through a link", "link.bin", ""},
      {"SIGTERM", "old.bin", "TERM"},
      {"SIGHUP through a link", "link.bin", "HUP"},
  };
  WriteFile(dir_ + "/old.bin", Bytes{'o', 'l', 'd'});
  ASSERT_EQ(symlink("old.bin", (dir_ + "/link.bin").c_str()), 0);
  const std::vector<std::string> before = Listing(dir_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string args = std::string("--clock-rate 50 --line none receive --xmodem ") + c.Target;
    if (*c.EndBy == '\0') {
      EXPECT_EQ(Run(args), 1);
    } else {
      // The signal comes while the receiver prompts, its file open. It goes
      // through timeout, which passes it on; --foreground keeps timeout from
      // following it with a SIGCONT: zuvuve-xfer ends within microseconds,
      // and a SIGCONT that lands while the leak checker stops the exiting
      // process cancels that stop, and the checker waits for it for ever.
      const std::string cmd = "cd " + Quote(dir_) + " && { timeout --foreground 60 " + ZUVUVE_XFER + " " +
                              args + " 2>err.log </dev/null & p=$!; sleep 1; kill -" + c.EndBy +
                              " $p; wait $p; }";
      std::system(("bash -c " + Quote(cmd)).c_str());
    }
    EXPECT_EQ(Listing(dir_), before) << Err();
  }
}

// A reception that succeeds replaces the content of the name given, and
// only that: through a link, the file it points to, the link kept; the old
// file's permissions stay.
TEST_F(XferFilesTest, ASuccessfulReceptionReplacesTheContentOfTheNameGiven) {
  for (const char* tool : {"sx", "socat"}) {
    if (!Have(tool)) GTEST_SKIP() << tool << " is not installed (lrzsz, socat)";
  }
  struct Case {
    const char* Target;
    const char* Holder;  // the regular file that gets the data
  };
  for (const Case& c : {Case{"old.bin", "old.bin"}, Case{"link.bin", "real.bin"},
                        Case{"new.bin", "new.bin"}}) {
    SCOPED_TRACE(c.Target);
    std::system(("rm -rf " + Quote(dir_) + "/*").c_str());
    WriteFile(dir_ + "/old.bin", Bytes(5000, 'o'));
    WriteFile(dir_ + "/real.bin", Bytes(5000, 'r'));
    chmod((dir_ + "/old.bin").c_str(), 0640);
    ASSERT_EQ(symlink("real.bin", (dir_ + "/link.bin").c_str()), 0);
    const Bytes data = Content(300, 5);
    WriteFile(dir_ + "/in.bin", data);
    const std::string cmd =
        "cd " + Quote(dir_) + " && { timeout 60 " + ZUVUVE_XFER +
        " --clock-rate 50 --line pty:link receive --xmodem " + c.Target +
        " 2>err.log & p=$!; for i in $(seq 200); do [ -e link ] && break; sleep 0.02; done; "
        "timeout 60 socat OPEN:link,rawer,echo=0,noctty EXEC:'sx --xmodem in.bin' 2>sx.log; "
        "wait $p; }";
    EXPECT_EQ(std::system(("bash -c " + Quote(cmd)).c_str()), 0) << Err();
    Bytes want = data;
    want.resize(384, 0x1A);  // three blocks, lrzsz's filling
    EXPECT_TRUE(ReadFile(dir_ + "/" + c.Holder) == want);
    EXPECT_TRUE(ReadFile(dir_ + "/" + c.Target) == want);
    EXPECT_EQ(std::filesystem::read_symlink(dir_ + "/link.bin"), "real.bin");
    struct stat st{};
    ASSERT_EQ(stat((dir_ + "/old.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    for (const std::string& e : Listing(dir_)) {
      EXPECT_EQ(e.find(".zuvuve-"), std::string::npos) << "left behind: " << e;
    }
  }
}

// A full disk (here the process's file size limit) names its cause, and a
// failed Ymodem file's line counts the bytes that came, not those announced.
// The limit's signal does not end the tool, whether the shell that starts
// it ignores that signal or not.
TEST_F(XferFilesTest, AFullDiskIsNamedAsSuch) {
  for (const char* tool : {"sx", "sb", "socat"}) {
    if (!Have(tool)) GTEST_SKIP() << tool << " is not installed (lrzsz, socat)";
  }
  struct Case {
    const char* Ours;
    const char* Peer;
    const char* Says;
    const char* Shell;  // what the starting shell does first
  };
  const Case cases[] = {
      {"receive --xmodem out.bin", "sx --xmodem -k big.bin", "cannot write out.bin: Disk full",
       "trap '' XFSZ; "},
      {"receive --ymodem", "sb --ymodem -k big.bin",
       "receive big.bin: failed (cannot write: Disk full), 8192 of 20000 bytes", "trap '' XFSZ; "},
      {"receive --xmodem out.bin", "sx --xmodem -k big.bin", "cannot write out.bin: Disk full", ""},
      {"receive --ymodem", "sb --ymodem -k big.bin",
       "receive big.bin: failed (cannot write: Disk full), 8192 of 20000 bytes", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Shell) + c.Ours);
    std::system(("rm -rf " + Quote(dir_) + "/* " + Quote(dir_) + "/.[!.]*").c_str());
    ASSERT_EQ(mkdir((dir_ + "/from").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir_ + "/to").c_str(), 0755), 0);
    WriteFile(dir_ + "/from/big.bin", Content(20000, 9));
    const std::string cmd =
        "cd " + Quote(dir_ + "/to") + " && { (" + c.Shell + "ulimit -f 4; exec timeout 60 " +
        ZUVUVE_XFER + " --clock-rate 50 --line pty:../link " + c.Ours +
        " 2>../err.log) & p=$!; for i in $(seq 200); do [ -e ../link ] && break; sleep 0.02; "
        "done; cd ../from && timeout 60 socat OPEN:../link,rawer,echo=0,noctty EXEC:'" + c.Peer +
        "' 2>../sx.log; wait $p; echo $? >../rc; }";
    std::system(("bash -c " + Quote(cmd)).c_str());
    EXPECT_EQ(ReadText(dir_ + "/rc"), "1\n");
    EXPECT_NE(Err().find(c.Says), std::string::npos) << Err();
    EXPECT_EQ(Err().find("DOS error"), std::string::npos) << Err();
    EXPECT_TRUE(Listing(dir_ + "/to").empty()) << "nothing left behind";
  }
}

}  // namespace
