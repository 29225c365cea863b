// Line modes on a real host tty: what a driver keeps is read back, and a
// mode it silently changes counts as refused. A Linux pty is such a driver:
// it keeps the speed and the stop bits but forces 8 data bits and no parity.
#include "platform/backends/LineMode.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

using pc::host::LineMode;
using pc::host::Parity;

class PtySlave : public testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave_, 0);
    ASSERT_EQ(pc::host::MakeRaw(slave_), 0);
  }
  void TearDown() override {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  int master_ = -1, slave_ = -1;
};

TEST_F(PtySlave, AModeTheDriverChangesIsRefused) {
  struct Case {
    LineMode Mode;
    int Answer;
  };
  const Case cases[] = {
      {{9600, 8, Parity::None, 1}, 0},
      {{19200, 8, Parity::None, 2}, 0},
      {{16457, 8, Parity::None, 1}, 0},  // a speed off the classic table
      {{2400, 7, Parity::Even, 1}, ENOTSUP},
      {{9600, 8, Parity::Odd, 1}, ENOTSUP},
      {{9600, 5, Parity::None, 1}, ENOTSUP},
      {{0, 8, Parity::None, 1}, 0},  // no speed named: the tty keeps its own
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc::host::ApplyModeExactly(slave_, c.Mode), c.Answer) << pc::host::DescribeMode(c.Mode);
  }
}

TEST_F(PtySlave, AnyErrorOfTheCallItselfIsPassedOn) {
  const int fd = dup(slave_);
  close(fd);
  EXPECT_EQ(pc::host::ApplyModeExactly(fd, {9600, 8, Parity::None, 1}), EBADF);
}

TEST(SettingsText, ReadsAsTheStatusLineWritesSettings) {
  EXPECT_EQ(pc::host::SettingsText({19200, 7, Parity::Even, 1}), "19200,E,7,1");
  EXPECT_EQ(pc::host::SettingsText({110, 5, Parity::Space, 2}), "110,S,5,2");
  EXPECT_EQ(pc::host::SettingsText({9600, 8, Parity::Mark, 1}), "9600,M,8,1");
}

}  // namespace
