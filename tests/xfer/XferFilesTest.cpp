// zuvuve-xfer and the files on its own side, with nobody or a scripted
// peer on the line: only regular files are read or written, and none of
// that ever waits without bound.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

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
      {"send --ymodem fifo", "no file sent"},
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

}  // namespace
