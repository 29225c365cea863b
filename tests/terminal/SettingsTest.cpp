// The settings file: what start-up reads or creates, what "Save" writes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "terminal/Settings.h"
#include "terminal/Terminal.h"
#include "tests/support/terminal/TerminalFixture.h"

namespace {

using testsupport::TerminalTest;

const std::string DefaultBytes("\x02\x00\x60\x09\x4E\x08\x00\x01\x00\x00", 10);

TEST_F(TerminalTest, FirstRunWritesTheDefaultsAndOpensCom2) {
  InitScreenAndPort();
  EXPECT_EQ(ReadHostFile("ZUVUVE.CFG"), DefaultBytes);
  EXPECT_EQ(Uart(2).Divisor(), 48);
  EXPECT_EQ(Uart(2).Lcr(), 0x03);
  EXPECT_EQ(Uart(2).Mcr(), 0x0B);
  EXPECT_EQ(Uart(1).Mcr(), 0x00);
}

TEST_F(TerminalTest, StoredSettingsNameThePortOpened) {
  WriteHostFile("ZUVUVE.CFG", std::string("\x01\x00\x80\x25\x4E\x08\x00\x01\x00\x00", 10));
  InitScreenAndPort();
  EXPECT_EQ(PortSettings.port, 1);
  EXPECT_EQ(PortSettings.baud, 9600);
  EXPECT_EQ(Uart(1).Divisor(), 12);
  EXPECT_EQ(Uart(1).Mcr(), 0x0B);
  EXPECT_EQ(Uart(2).Mcr(), 0x00);
}

TEST_F(TerminalTest, LongerFileIsReadForItsFirstRecordAndSaveCutsIt) {
  WriteHostFile("ZUVUVE.CFG",
                std::string("\x01\x00\x00\x4B\x45\x07\x00\x01\x00\x00", 10) + "trailing bytes");
  InitScreenAndPort();
  EXPECT_EQ(PortSettings.baud, 19200);
  EXPECT_EQ(PortSettings.parity, 'E');
  SaveSettings();
  EXPECT_EQ(ReadHostFile("ZUVUVE.CFG"), std::string("\x01\x00\x00\x4B\x45\x07\x00\x01\x00\x00", 10));
}

TEST_F(TerminalTest, ChangedByteIsReadAsItIsAndWrittenAsZero) {
  WriteHostFile("ZUVUVE.CFG", std::string("\x02\x00\x60\x09\x4E\x08\x00\x01\x00\x07", 10));
  LoadSettings();
  EXPECT_EQ(PortSettings.changed, 7);
  SaveSettings();
  EXPECT_EQ(ReadHostFile("ZUVUVE.CFG"), DefaultBytes);
}

TEST_F(TerminalTest, ShortFileEndsTheProgramBeforeAnyPortIsOpened) {
  WriteHostFile("ZUVUVE.CFG", std::string("\x01\x00\x80", 3));
  testing::internal::CaptureStderr();
  try {
    InitScreenAndPort();
    ADD_FAILURE() << "a short settings file must end the program";
  } catch (const testsupport::ProgramEnded& end) {
    EXPECT_EQ(end.Code, 100);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("Runtime error 100 at ", 0), 0u) << err;
  for (int port = 1; port <= 4; ++port) EXPECT_EQ(Uart(port).Mcr(), 0x00) << port;
}

TEST_F(TerminalTest, UnwritableDirectoryLeavesTheDefaultsAndReportsNothing) {
  // As root, permissions do not stop a create; a settings name that is a
  // directory fails both the open and the create on every machine.
  ASSERT_EQ(mkdir("ZUVUVE.CFG", 0755), 0);
  InitScreenAndPort();
  EXPECT_EQ(PortSettings.port, 2);
  EXPECT_EQ(PortSettings.baud, 2400);
  EXPECT_EQ(Uart(2).Mcr(), 0x0B);
  SaveSettings();  // nothing happens, nothing is reported
}

// A settings name that is no regular file (a FIFO nobody writes, a device)
// counts as a missing file that cannot be created: the defaults stand, the
// entry stays as it was, and start-up never waits on it. A watchdog ends
// the test run if it does.
TEST_F(TerminalTest, SpecialFileAsSettingsLeavesTheDefaultsAtOnce) {
  ASSERT_EQ(mkfifo("ZUVUVE.CFG", 0644), 0);
  alarm(20);
  InitScreenAndPort();
  PortSettings.baud = 9600;
  SaveSettings();
  alarm(0);
  EXPECT_EQ(PortSettings.port, 2);
  EXPECT_EQ(Uart(2).Divisor(), 48) << "opened with the default 2400 baud";
  struct stat st {};
  ASSERT_EQ(lstat("ZUVUVE.CFG", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(TerminalTest, SaveAfterChangesWritesTheRecordWithChangedClear) {
  PortSettings = {1, 19200, 'E', 7, 1, 1};
  SaveSettings();
  EXPECT_EQ(ReadHostFile("ZUVUVE.CFG"), std::string("\x01\x00\x00\x4B\x45\x07\x00\x01\x00\x00", 10));
  EXPECT_EQ(PortSettings.changed, 0);
}

}  // namespace
