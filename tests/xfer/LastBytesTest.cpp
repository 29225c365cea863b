// The last bytes zuvuve-xfer writes to a pty reach a peer that reads them
// only after the tool has finished its work: the final ACK of a reception
// is still there to read although the tool has printed its result and is
// ending. A peer that never reads does not keep the tool from ending.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "ToolFixture.h"

namespace {

using namespace peerfiles;

constexpr uint8_t Soh = 0x01, Eot = 0x04, Ack = 0x06, Nak = 0x15, CrcStart = 'C';
constexpr int BlockSize = 128;

uint16_t Crc16(const Bytes& data) {
  uint16_t crc = 0;
  for (unsigned char b : data) {
    crc = static_cast<uint16_t>(crc ^ (b << 8));
    for (int i = 0; i < 8; ++i) {
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
  }
  return crc;
}

class LastBytesTest : public ToolTest {
 protected:
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    ToolTest::TearDown();
  }

  // zuvuve-xfer receiving one Xmodem file on a pty, with its link opened raw.
  void StartReceiver() {
    const std::string link = dir_ + "/link";
    const std::string cmd = "cd " + Quote(dir_) + " && exec " + ZUVUVE_XFER +
                            " --clock-rate 50 --line pty:link receive --xmodem out.bin 2>err.log";
    const char* argv[] = {"sh", "-c", cmd.c_str(), nullptr};
    ASSERT_EQ(posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    for (int i = 0; i < 1000 && fd_ < 0; ++i) {
      fd_ = open(link.c_str(), O_RDWR | O_NOCTTY);
      if (fd_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(fd_, 0) << "no link " << link;
    termios t{};
    ASSERT_EQ(tcgetattr(fd_, &t), 0);
    cfmakeraw(&t);
    ASSERT_EQ(tcsetattr(fd_, TCSANOW, &t), 0);
  }

  // The next byte from the tool, or -1 (nothing within the bound, or the
  // line is gone).
  int ReadByte(int limitMs = 10000) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, limitMs) <= 0) return -1;
    unsigned char b = 0;
    return read(fd_, &b, 1) == 1 ? b : -1;
  }

  void Write(const Bytes& bytes) {
    ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // One block and the end, up to the moment the tool has its last answer
  // to give.
  void SendOneBlockAndEnd() {
    int b = 0;
    while ((b = ReadByte()) != CrcStart) ASSERT_NE(b, -1) << "no start from the receiver";
    Bytes data = Content(BlockSize, 7);
    Bytes block{Soh, 0x01, 0xFE};
    block.insert(block.end(), data.begin(), data.end());
    const uint16_t crc = Crc16(data);
    block.push_back(static_cast<unsigned char>(crc >> 8));
    block.push_back(static_cast<unsigned char>(crc & 0xFF));
    Write(block);
    ASSERT_EQ(ReadByte(), Ack);
    // The first EOT is doubted (NAK alone: no ACK that a sender could take
    // for the answer to its second EOT); the second is taken.
    Write({Eot});
    ASSERT_EQ(ReadByte(), Nak);
    Write({Eot});
  }

  // True once the tool has printed its result line.
  // The tool's last line: "received out.bin, ..." or "out.bin not received: ...".
  bool ResultPrinted() {
    const std::string err = Err();
    return err.find("received out.bin, ") != std::string::npos ||
           err.find("out.bin not received: ") != std::string::npos;
  }

  int WaitExit() {
    int status = 0;
    EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
};

TEST_F(LastBytesTest, TheFinalAckWaitsForAPeerThatReadsLate) {
  StartReceiver();
  SendOneBlockAndEnd();
  // The peer looks only once the tool is done and on its way out.
  for (int i = 0; i < 6000 && !ResultPrinted(); ++i) {  // 60 s: a bound, not an estimate
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(ResultPrinted()) << Err();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ReadByte(), Ack) << "the final ACK was lost; " << Err();
  EXPECT_EQ(WaitExit(), 0) << Err();
  EXPECT_NE(Err().find("zuvuve-xfer: received out.bin, 128 bytes"), std::string::npos) << Err();
  EXPECT_EQ(ReadFile(dir_ + "/out.bin"), Content(BlockSize, 7));
}

TEST_F(LastBytesTest, APeerThatNeverReadsDoesNotHoldTheToolBack) {
  StartReceiver();
  SendOneBlockAndEnd();
  EXPECT_EQ(WaitExit(), 0) << Err();
  EXPECT_FALSE(Exists("link")) << "the link goes at the end";
}

}  // namespace
