// The machine options: every bad SPEC refused with one line naming the port,
// the SPEC and the reason; good ones wired to the UARTs; cleanup at the end.
#include "platform/host/MachineOptions.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "platform/console/AnsiConsole.h"
#include "platform/dos/RunTime.h"
#include "platform/backends/PtyLine.h"
#include "platform/backends/SerialDevice.h"
#include "serial/Com.h"
#include "tests/support/MachineFixture.h"
#include "tests/support/ScratchDir.h"

namespace {

// The process id keeps test runs going on side by side from using the same name. Nothing is
// created here.
std::string TempPath(const std::string& name) {
  return "/tmp/zuvuve-opt-" + std::to_string(getpid()) + "-" + name;
}

// lstat looks at the link itself, so a link whose pty has gone still counts as existing. With
// stat, a link left behind would go unnoticed.
bool Exists(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}

// Builds an argument vector as main would get it. Argv points into the strings of Words, so the
// object has to live as long as the pointers are used, and a copy would still point into the
// original. No null pointer ends the list: the parser has to go by Argc.
struct Args {
  explicit Args(std::vector<std::string> words) : Words(std::move(words)) {
    Argv.push_back("zuvuve");
    for (const std::string& w : Words) Argv.push_back(w.c_str());
  }
  int Argc() const { return static_cast<int>(Argv.size()); }
  std::vector<std::string> Words;
  std::vector<const char*> Argv;
};

// Defaults that cannot open, so no test touches the host's own ports.
const pc::DefaultDevices NoDefaults{{"", "", "", ""}};

class MachineOptionsTest : public testsupport::MachineTest {
 protected:
  // The lines are held outside the fixture and would otherwise reach the next test. Some tests
  // have shut them down already, so a second call must do no harm.
  void TearDown() override { pc::ShutDownMachineLines(); }

  // Parses and sets up; the error line, or "" when all went well.
  std::string Start(const std::vector<std::string>& words) {
    // Arguments and options are gone when Start returns, while the lines that were set up stay
    // open for the test to look at.
    Args args(words);
    pc::MachineOptions options;
    std::string error;
    if (!pc::ParseMachineOptions(args.Argc(), args.Argv.data(), options, error)) return error;
    if (!pc::SetUpMachineLines(options, error, NoDefaults)) return error;
    return "";
  }
};

TEST_F(MachineOptionsTest, BadWordsAreRefusedWithTheirReason) {
  struct Case {
    std::vector<std::string> Words;
    std::string Error;
  };
  // The expected text is the whole message, so any change of wording shows up here. Port 0 is
  // refused for tcp, which needs a port to connect to, but lies in the range for listen, where it
  // lets the system choose one.
  const Case cases[] = {
      {{"--com1"}, "--com1 needs a SPEC"},
      {{"--com5", "pty"}, "unknown option --com5 (try --help)"},
      {{"-x"}, "unknown option -x (try --help)"},
      {{"--com2", "tcp:host"}, "COM2 (--com2 tcp:host): expected tcp:HOST:PORT"},
      {{"--com2", "tcp::23"}, "COM2 (--com2 tcp::23): expected tcp:HOST:PORT"},
      {{"--com1", "tcp:h:99999"}, "COM1 (--com1 tcp:h:99999): bad port number \"99999\" (1 to 65535)"},
      {{"--com1", "tcp:h:0"}, "COM1 (--com1 tcp:h:0): bad port number \"0\" (1 to 65535)"},
      {{"--com3", "listen:x"}, "COM3 (--com3 listen:x): bad port number \"x\" (0 to 65535)"},
      {{"--com3", "listen::7"}, "COM3 (--com3 listen::7): expected listen:PORT or listen:ADDR:PORT"},
      {{"--com4", "pty:"}, "COM4 (--com4 pty:): pty: needs a link path after the colon"},
      {{"--com2", "pty:/tmp/link,115200"},
       "COM2 (--com2 pty:/tmp/link,115200): a pty has no speed or frame to fix (no comma in "
       "pty:LINK)"},
      {{"--com1", "stdio"}, "COM1 (--com1 stdio): stdio is not a line for this program"},
      {{"--log"}, "--log needs a FILE"},
      {{"--log-timestamps"}, "--log-timestamps needs --log FILE"},
      {{"--clock-rate"}, "--clock-rate needs a number"},
      {{"--clock-rate", "0"}, "--clock-rate needs a whole number from 1 to 100000"},
      {{"--clock-rate", "8x"}, "--clock-rate needs a whole number from 1 to 100000"},
      {{"--clock-rate", "100001"}, "--clock-rate needs a whole number from 1 to 100000"},
      {{"--log", ""}, "--log needs a FILE"},
      {{"--imap"}, "--imap needs a MAP"},
      {{"--imap", "crlf"}, "--imap: unknown map \"crlf\" (crcrlf, lfcrlf)"},
      {{"--omap", "crcrlf,lfcr"}, "--omap: unknown map \"lfcr\" (crcrlf, crlf)"},
      {{"--com1", "ttyUSB0"},
       "COM1 (--com1 ttyUSB0): unknown kind of line (a device path, pty, pty:LINK, "
       "tcp:HOST:PORT, listen:[ADDR:]PORT or none)"},
      {{"--com1", ""}, "COM1 (--com1 ): empty line name"},
      {{"--com1", "pty", "--com1", "none"}, "--com1 is given twice"},
      {{"--com1", "/dev/ttyUSB0,"}, "COM1 (--com1 /dev/ttyUSB0,): bad speed \"\" (bits per second, 50 to 4000000)"},
      {{"--com1", "/dev/ttyUSB0,99999999"},
       "COM1 (--com1 /dev/ttyUSB0,99999999): bad speed \"99999999\" (bits per second, 50 to 4000000)"},
      {{"--com1", "/dev/ttyUSB0,115200,8X1"},
       "COM1 (--com1 /dev/ttyUSB0,115200,8X1): bad frame \"8X1\" (data bits 5-8, parity N O E M S, "
       "stop bits 1 or 2: 8N1)"},
      {{"--com1", "/dev/ttyUSB0,115200,8N1,x"},
       "COM1 (--com1 /dev/ttyUSB0,115200,8N1,x): bad frame \"8N1,x\" (data bits 5-8, parity N O E M S, "
       "stop bits 1 or 2: 8N1)"},
  };
  for (const Case& c : cases) {
    // Start gives back the error of whichever step refused first, so the table does not tell
    // whether that was the parsing or the set-up.
    EXPECT_EQ(Start(c.Words), c.Error);
  }
}

TEST_F(MachineOptionsTest, AnsiLoadsTheConsoleDriverAndItsAbsenceLeavesThePlainConsole) {
  for (const bool given : {true, false}) {
    std::vector<std::string> words = {"--com1", "none"};
    if (given) words.insert(words.begin(), "--ansi");
    Args args(words);
    pc::MachineOptions options;
    std::string error;
    ASSERT_TRUE(pc::ParseMachineOptions(args.Argc(), args.Argv.data(), options, error)) << error;
    // Only the parsed flag is checked: no line is set up and no console driver is looked at.
    EXPECT_EQ(options.Ansi, given);
  }
}

TEST_F(MachineOptionsTest, TheTerminalsTrafficOptionsAreRead) {
  Args args({"--log", "cap.log", "--log-timestamps", "--imap", "crcrlf,lfcrlf", "--omap", "crlf",
             "--clock-rate", "8"});
  pc::MachineOptions options;
  std::string error;
  ASSERT_TRUE(pc::ParseMachineOptions(args.Argc(), args.Argv.data(), options, error)) << error;
  EXPECT_EQ(options.Log, "cap.log");
  EXPECT_TRUE(options.LogTimestamps);
  // Map names read as from and to: crcrlf turns CR into CR LF, and crlf turns CR into LF. The
  // --imap names set the Received fields, --omap the Sent one.
  EXPECT_EQ(options.Maps, (pc::LineEndMaps{.ReceivedCrAsCrLf = true, .ReceivedLfAsCrLf = true,
                                           .SentCrAsLf = true}));
  EXPECT_EQ(options.ClockRate, 8u);
  Args none({"--com1", "none"});
  // The same options object is parsed into again on purpose: the second parse has to put back the
  // defaults, or the log name and maps of the first would survive.
  ASSERT_TRUE(pc::ParseMachineOptions(none.Argc(), none.Argv.data(), options, error)) << error;
  EXPECT_EQ(options.Log, "");
  EXPECT_FALSE(options.LogTimestamps);
  EXPECT_EQ(options.Maps, pc::LineEndMaps{});
  EXPECT_EQ(options.ClockRate, 1u);
}

TEST_F(MachineOptionsTest, BackspaceChoosesDelOrBs) {
  // Backspace 0 stands for an option that was not given, so it differs from both choices.
  const struct {
    std::vector<std::string> Words;
    uint8_t Backspace;
    std::string Error;
  } cases[] = {
      {{"--com1", "none"}, 0, ""},
      {{"--backspace", "del"}, pc::BackspaceDel, ""},
      {{"--ansi", "--backspace", "bs"}, pc::BackspaceBs, ""},
      {{"--backspace", "0x7f"}, 0, "--backspace needs del or bs"},
      {{"--backspace"}, 0, "--backspace needs del or bs"},
  };
  for (const auto& c : cases) {
    Args args(c.Words);
    pc::MachineOptions options;
    std::string error;
    // Return value and message must agree: true comes with an empty error, false with a reason.
    EXPECT_EQ(pc::ParseMachineOptions(args.Argc(), args.Argv.data(), options, error), c.Error.empty());
    EXPECT_EQ(error, c.Error);
    if (c.Error.empty()) {
      EXPECT_EQ(options.Backspace, c.Backspace);
    }
  }
}

TEST_F(MachineOptionsTest, LinesThatCannotBeSetUpAreRefused) {
  // A listener already there, a port nobody listens on, a locked device.
  const int taken = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0 here, so the system picks a free one, which getsockname then reads back
  // for the expected messages.
  bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(taken, 1);
  socklen_t len = sizeof a;
  getsockname(taken, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string port = std::to_string(ntohs(a.sin_port));
  // This socket is bound but never listens, so a connection to its port is refused. Keeping it
  // open also stops the port from going to another program during the test.
  const int free = socket(AF_INET, SOCK_STREAM, 0);
  // The comma expression sets the port back to 0 before the address is taken. Otherwise the bind
  // would ask for the port that the first socket holds.
  bind(free, reinterpret_cast<sockaddr*>(&(a.sin_port = 0, a)), sizeof a);
  getsockname(free, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string closedPort = std::to_string(ntohs(a.sin_port));

  std::string error;
  auto pty = pc::PtyLine::Open("", error);
  ASSERT_TRUE(pty) << error;
  // Opens the first pty the way the program opens a serial device and keeps it, so that a later
  // open of the same path finds it busy.
  auto holder = pc::MakeHostSerialIo();
  ASSERT_EQ(holder->Open(pty->SlavePath()), 0);
  // The second pty is held by nobody: it is refused only because one command line names it for two
  // ports.
  auto other = pc::PtyLine::Open("", error);
  ASSERT_TRUE(other) << error;

  const std::string file = TempPath("plain");
  // An ordinary file serves two cases: it is no serial device, and it stands where a pty link
  // should go and must not be replaced.
  std::ofstream(file) << "x";
  const std::string slave = pty->SlavePath();
  const std::string freeSlave = other->SlavePath();

  struct Case {
    std::vector<std::string> Words;
    std::string Error;
  };
  const Case cases[] = {
      {{"--com1", "/dev/ttyNOSUCH9"}, "COM1 (--com1 /dev/ttyNOSUCH9): no such device"},
      {{"--com2", file}, "COM2 (--com2 " + file + "): not a serial device"},
      {{"--com3", slave}, "COM3 (--com3 " + slave + "): busy: in use by another program"},
      {{"--com1", freeSlave, "--com2", freeSlave},
       "COM2 (--com2 " + freeSlave + "): port in use: already wired to COM1"},
      {{"--com4", "listen:" + port},
       "COM4 (--com4 listen:" + port + "): port " + port + " on 127.0.0.1 is in use"},
      {{"--com1", "tcp:127.0.0.1:" + closedPort},
       "COM1 (--com1 tcp:127.0.0.1:" + closedPort + "): cannot connect to 127.0.0.1:" +
           closedPort + ": Connection refused"},
      {{"--com2", "pty:" + file},
       "COM2 (--com2 pty:" + file + "): " + file + " already exists (not replaced)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Start(c.Words), c.Error);
    // Set-up is all or nothing. Where COM2 is refused after COM1 was opened, as with the device
    // named twice, COM1 must be gone too.
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(pc::MachineLine(n), nullptr) << "nothing stays open";
  }
  // The device that was refused as a second port is free again afterwards.
  auto probe = pc::MakeHostSerialIo();
  // MachineLine returning null does not prove that the descriptor was closed. Opening the device
  // again does, since a lock left on it would make this fail.
  EXPECT_EQ(probe->Open(freeSlave), 0);
  unlink(file.c_str());
  close(taken);
  close(free);
}

TEST_F(MachineOptionsTest, AFailureLaterClosesWhatWasOpenedEarlier) {
  const std::string link = TempPath("early");
  // COM1 comes first, so its link has been made by the time COM2 is refused. The link must then be
  // removed, not just the line closed.
  EXPECT_EQ(Start({"--com1", "pty:" + link, "--com2", "/dev/ttyNOSUCH9"}),
            "COM2 (--com2 /dev/ttyNOSUCH9): no such device");
  EXPECT_FALSE(Exists(link));
}

TEST_F(MachineOptionsTest, GoodLinesAreAttachedAndTheExitChainCleansUp) {
  const std::string link = TempPath("com2");
  // Starts the exit chain from a known empty state, so that the end of the test can expect null
  // there again.
  ExitProc = nullptr;
  ASSERT_EQ(Start({"--com2", "pty:" + link, "--com3", "none"}), "");
  EXPECT_TRUE(Exists(link));
  // After a good set-up all four ports have a line object, including those set to none and those
  // not named. Only a failed set-up or a shut-down leaves null.
  for (int n = 1; n <= 4; ++n) {
    ASSERT_NE(pc::MachineLine(n), nullptr);
    EXPECT_EQ(M().Com(n).Line()->Describe(), pc::MachineLine(n)->Describe());
  }
  // COM1 was not named and its default here is an empty path, which is described just like an
  // explicit none.
  EXPECT_EQ(pc::MachineLine(1)->Describe(), "none");
  // rfind with start position 0 can only match at the front, so this checks a prefix. The pty's
  // number is not known beforehand.
  EXPECT_EQ(pc::MachineLine(2)->Describe().rfind("pty /dev/pts/", 0), 0u);
  EXPECT_EQ(M().Com(2).Line(), pc::MachineLine(2));
  EXPECT_EQ(pc::MachineLine(3)->Describe(), "none");

  ASSERT_NE(ExitProc, nullptr);
  // The pointer is copied before the call because the procedure changes ExitProc while it runs,
  // putting the earlier value back.
  ExitProcedure proc = ExitProc;
  proc();
  EXPECT_EQ(ExitProc, nullptr) << "the chain goes on to what was there before";
  EXPECT_FALSE(Exists(link));
  EXPECT_EQ(pc::MachineLine(2), nullptr);
}

// What a test sees of a tty it holds itself: whether some program has it
// locked, set exclusive or changed its settings.
struct TtyState {
  bool Locked = false;
  bool Exclusive = false;
  termios Modes{};
};

// Takes both a descriptor and a path: the lock can be tested only through a fresh open, while the
// exclusive flag and the modes are read through the descriptor the test already has, which works
// even when a new open is refused.
TtyState StateOf(int fd, const std::string& path) {
  TtyState t;
  const int probe = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  // A flock belongs to the open that took it, so this second open conflicts with the program's
  // even inside one process. A failed open counts as locked too, since an exclusive tty can refuse
  // it.
  t.Locked = probe < 0 || flock(probe, LOCK_EX | LOCK_NB) != 0;
  // Closing also drops the lock the probe may just have won. If it stayed, the program's next open
  // would find the device busy.
  if (probe >= 0) close(probe);
  int excl = 0;
  t.Exclusive = ioctl(fd, TIOCGEXCL, &excl) == 0 && excl != 0;
  tcgetattr(fd, &t.Modes);
  return t;
}

// Compares the four flag words and the output speed. Control characters and the input speed are
// left out, so a change in those alone would not be noticed.
bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetospeed(&a) == cfgetospeed(&b);
}

// Stand-ins for the PC's own devices: ptys linked in a scratch directory
// through the defaults' table. A run with COM2 named only, the driver
// opening COM2, leaves the stand-in of /dev/ttyS0 untouched: not locked,
// not exclusive, its settings as they were. Opening COM1 takes it; closing
// COM1 gives it back as it was.
TEST_F(MachineOptionsTest, UnnamedPortsTouchTheirDeviceOnlyWhileTheProgramHasThemOpen) {
  testsupport::ScratchDir dir;
  dir.Enter("zuvuve-defaults");
  int master = -1, slave = -1;
  char name[64];
  // The test keeps both ends open throughout, so the tty and its settings outlast the program's
  // opens and closes.
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  termios modes{};
  tcgetattr(slave, &modes);
  cfsetspeed(&modes, B4800);  // a mode nobody else would set
  tcsetattr(slave, TCSANOW, &modes);
  const std::string ttyS0 = dir.Path().string() + "/ttyS0";
  ASSERT_EQ(symlink(name, ttyS0.c_str()), 0);
  // Taken after the speed was changed: this is the state that each later check expects to find
  // again.
  const TtyState before = StateOf(slave, ttyS0);
  ASSERT_FALSE(before.Locked);
  ASSERT_FALSE(before.Exclusive);

  Args args({"--com2", "pty"});
  pc::MachineOptions options;
  std::string error;
  ASSERT_TRUE(pc::ParseMachineOptions(args.Argc(), args.Argv.data(), options, error));
  // Only ttyS0 exists in the directory. The set-up below still succeeds with the other paths
  // missing, so it cannot depend on opening the defaults.
  const pc::DefaultDevices defaults{
      {ttyS0, dir.Path().string() + "/ttyS1", dir.Path().string() + "/ttyS2", dir.Path().string() + "/ttyS3"}};
  ASSERT_TRUE(pc::SetUpMachineLines(options, error, defaults)) << error;
  // The line is described by its path even though the device has not been opened yet.
  EXPECT_EQ(pc::MachineLine(1)->Describe(), ttyS0);
  EXPECT_EQ(pc::MachineLine(3)->Describe(), dir.Path().string() + "/ttyS2");

  const auto untouched = [&](const char* when) {
    const TtyState now = StateOf(slave, ttyS0);
    EXPECT_FALSE(now.Locked) << when;
    EXPECT_FALSE(now.Exclusive) << when;
    EXPECT_TRUE(SameModes(now.Modes, before.Modes)) << when;
  };
  untouched("after the set-up");
  ComDriverInit();
  ASSERT_TRUE(ComOpen(2, 2400, 'N', 8, 1, 2048, 2048, true));
  // Gives the machine many turns to serve its lines, so that an open put off until then would show
  // as well.
  for (int i = 0; i < 2000; ++i) M().Boundary();
  untouched("while the program has COM2 open");

  ASSERT_TRUE(ComOpen(1, 9600, 'N', 8, 1, 2048, 2048, true));
  const TtyState held = StateOf(slave, ttyS0);
  EXPECT_TRUE(held.Locked) << "COM1 open: the device is the program's";
  EXPECT_TRUE(held.Exclusive);
  // The three speeds are kept apart: 4800 was there before, 9600 is what COM1 asks for and 2400 is
  // COM2's. Finding 9600 shows that the settings came from this open.
  EXPECT_EQ(cfgetospeed(&held.Modes), B9600) << "with the settings the driver wrote";
  ComClose(1, true);
  // Closing has to undo all three things: the lock, the exclusive flag and the modes, which go
  // back from 9600 to 4800.
  untouched("after the program closed COM1");

  // Opened again later, it is taken again.
  ASSERT_TRUE(ComOpen(1, 2400, 'N', 8, 1, 2048, 2048, true));
  EXPECT_TRUE(StateOf(slave, ttyS0).Locked);
  ComClose(1, true);
  ComClose(2, true);
  untouched("at the end");
  // COM1 is closed by now, so shutting down has nothing to restore on its device and must not
  // write to it.
  pc::ShutDownMachineLines();
  untouched("after shut-down");
  close(master);
  close(slave);
  dir.Leave();
}

// A stand-in that is not there: the port has nothing attached and the
// program runs on; the open is tried again when the program opens it again.
TEST_F(MachineOptionsTest, AnUnnamedPortWhoseDeviceCannotOpenHasNothingAttached) {
  testsupport::ScratchDir dir;
  dir.Enter("zuvuve-defaults");
  Args args({"--com2", "none"});
  pc::MachineOptions options;
  std::string error;
  ASSERT_TRUE(pc::ParseMachineOptions(args.Argc(), args.Argv.data(), options, error));
  const std::string ttyS0 = dir.Path().string() + "/ttyS0";
  // The path of COM1 leads nowhere yet. An explicitly named device would be refused at this point,
  // but a default one is not.
  ASSERT_TRUE(pc::SetUpMachineLines(options, error, {{ttyS0, "", "", ""}})) << error;
  ComDriverInit();
  // The driver opens the port, not the device behind it, so this succeeds with nothing attached.
  ASSERT_TRUE(ComOpen(1, 2400, 'N', 8, 1, 2048, 2048, true));
  // The byte is accepted although it has nowhere to go, and the boundaries after it show that the
  // machine runs on with it.
  EXPECT_TRUE(ComPutChar(1, 'x'));
  for (int i = 0; i < 2000; ++i) M().Boundary();
  ComClose(1, true);

  int master = -1, slave = -1;
  char name[64];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  // The device appears between two opens. No new set-up follows, so the line has to try the path
  // again by itself.
  ASSERT_EQ(symlink(name, ttyS0.c_str()), 0);
  ASSERT_TRUE(ComOpen(1, 2400, 'N', 8, 1, 2048, 2048, true));
  EXPECT_TRUE(StateOf(slave, ttyS0).Locked) << "there now: taken at the next open";
  ComClose(1, true);
  EXPECT_FALSE(StateOf(slave, ttyS0).Locked);
  pc::ShutDownMachineLines();
  close(master);
  close(slave);
  dir.Leave();
}

// A SPEC without --comN goes on the port the program will open.
TEST_F(MachineOptionsTest, ABareSpecGoesOnTheActivePort) {
  struct Case {
    std::vector<std::string> Words;
    int Active;
    std::array<std::string, 4> Com;  // after wiring
    std::string Error;               // from parsing or wiring
  };
  // An empty string in Com means a port that was not named. Active counts from 1 and Com from 0,
  // so active port 2 fills the second entry, as does 0, where no port is known.
  const Case cases[] = {
      {{"/dev/ttyUSB0"}, 2, {"", "/dev/ttyUSB0", "", ""}, ""},
      {{"/dev/ttyUSB0,115200"}, 1, {"/dev/ttyUSB0,115200", "", "", ""}, ""},
      {{"--com1", "none", "pty"}, 4, {"none", "", "", "pty"}, ""},
      {{"/dev/ttyUSB0"}, 0, {"", "/dev/ttyUSB0", "", ""}, ""},  // no port known: COM2
      {{"/dev/ttyUSB0", "--com3", "pty"}, 3, {},
       "/dev/ttyUSB0 would go on COM3, the port the program opens, but --com3 pty names it too"},
      {{"/dev/ttyUSB0", "/dev/ttyUSB1"}, 2, {},
       "only one line can go without --comN: /dev/ttyUSB0 and /dev/ttyUSB1"},
      {{"ttyUSB0"}, 2, {},
       "ttyUSB0: unknown kind of line (a device path, pty, pty:LINK, tcp:HOST:PORT, "
       "listen:[ADDR:]PORT or none)"},
  };
  for (const Case& c : cases) {
    Args args(c.Words);
    pc::MachineOptions options;
    std::string error;
    // The bare line is wired only if parsing succeeded, so an error from the parser is not
    // overwritten. Nothing is opened, so the named devices need not exist.
    const bool ok = pc::ParseMachineOptions(args.Argc(), args.Argv.data(), options, error) &&
                    pc::WireBareLine(options, c.Active, error);
    EXPECT_EQ(error, c.Error) << c.Words[0];
    // After a refusal only the message counts. What is left in Com is not checked, which is why
    // those cases give an empty array.
    if (ok) {
      EXPECT_EQ(options.Com, c.Com) << c.Words[0];
    }
  }
}

TEST_F(MachineOptionsTest, NamingOnlyOtherPortsGivesANote) {
  struct Case {
    std::array<std::string, 4> Com;
    int Active;
    std::string Note;
  };
  // A note needs two things: the active port was not given a line, and some other port was. In the
  // second case COM1 is none and so is passed over, and COM4 is the one suggested. A pty on the
  // active port itself gives no note.
  const Case cases[] = {
      {{"/dev/ttyUSB0", "", "", ""}, 2,
       "Active port COM2 is /dev/ttyS1 (no --com2); to use COM1: Alt-O, Active Port, COM1"},
      {{"none", "none", "", "pty"}, 2,
       "Active port COM2 has nothing attached; to use COM4: Alt-O, Active Port, COM4"},
      {{"", "pty", "", ""}, 2, ""},
      {{"pty", "", "", ""}, 1, ""},
      {{"none", "", "none", "none"}, 2, ""},  // nothing named anywhere else
      {{"", "", "", ""}, 2, ""},
  };
  for (const Case& c : cases) {
    pc::MachineOptions options;
    options.Com = c.Com;
    // Default-constructed devices bring the real names, which is where /dev/ttyS1 in the first
    // note comes from. They are only named, not opened.
    EXPECT_EQ(pc::ActivePortNote(options, c.Active, pc::DefaultDevices{}), c.Note)
        << c.Com[0] << " " << c.Com[1];
  }
}

TEST_F(MachineOptionsTest, HelpAndVersionAreFlagsAndUsageListsEveryForm) {
  Args args({"--help", "--version"});
  pc::MachineOptions options;
  std::string error;
  ASSERT_TRUE(pc::ParseMachineOptions(args.Argc(), args.Argv.data(), options, error));
  // Both flags must be set after one parse, so --help does not stop the reading of the words
  // behind it.
  EXPECT_TRUE(options.Help);
  EXPECT_TRUE(options.Version);
  const std::string usage = pc::MachineUsage("zuvuve");
  // Each form is looked for on its own: the order and layout of the usage text are free to change,
  // but dropping one of these forms fails the test.
  for (const char* form : {"--com1 SPEC", "--com4 SPEC", "[SPEC]", "/dev/ttyUSB0,115200[,8N1]",
                           "COM1 /dev/ttyS0", "COM2 /dev/ttyS1", "/dev/ttyS2", "COM4 /dev/ttyS3",
                           "/dev/ttyUSB0", "pty:LINK", "tcp:HOST:PORT",
                           "listen:[ADDR:]PORT", "none", "--log FILE", "--log-timestamps",
                           "--imap", "--omap", "Alt-B", "Alt-N", "Examples:"}) {
    EXPECT_NE(usage.find(form), std::string::npos) << form;
  }
}

}  // namespace
