// The host terminal on a pseudo-terminal: what the program's screen sends to
// the terminal, keys typed into it, the signals that end the program and the
// terminal coming back at every end.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/console/Console.h"
#include "platform/host/HostTerminal.h"
#include "platform/host/KeyDecoder.h"
#include "platform/console/Keyboard.h"
#include "platform/console/Screen.h"
#include "platform/ui/UiKit.h"
#include "tests/platform/host/ScreenCompare.h"
#include "tests/platform/host/VtScreen.h"
#include "tests/support/MachineFixture.h"

namespace {

using namespace std::chrono_literals;

// Everything the terminal side of a pty receives, read as it comes so the
// program's writes never block.
class PtyReader {
 public:
  explicit PtyReader(int fd) : fd_(fd), thread_([this] { Run(); }) {}
  ~PtyReader() {
    stop_ = true;
    thread_.join();
  }
  std::string Text() {
    std::lock_guard lock(mutex_);
    return text_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    text_.clear();
  }

 private:
  void Run() {
    char buf[4096];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) continue;
      std::lock_guard lock(mutex_);
      text_.append(buf, static_cast<size_t>(n));
    }
  }
  int fd_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string text_;
  std::thread thread_;
};

class HostTerminalTest : public testsupport::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    pc::ResetScreen();
    pc::ResetConsole();
    pc::ResetKeyboard();
    setenv("LC_ALL", "C.UTF-8", 1);
    Open(80, 25);
  }
  void TearDown() override {
    pc::HostTerminalStop();
    reader_.reset();
    if (master_ >= 0) close(master_);
    close(slave_);
  }

  void Open(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    reader_ = std::make_unique<PtyReader>(master_);
  }

  bool Start(bool mouse = false, const char* type = "xterm-256color") {
    return pc::HostTerminalStart(
        {.Mouse = mouse, .InputFd = slave_, .OutputFd = slave_, .TermType = type});
  }

  // Runs the machine until done() or a generous time limit.
  bool RunUntil(const std::function<bool()>& done) {
    // A bound for a loaded machine, not an estimate: the loop ends as soon as
    // the condition holds.
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < limit) {
      for (int i = 0; i < 1000; ++i) M().Boundary();
      if (done()) return true;
      std::this_thread::yield();
    }
    return false;
  }
  bool Shows(const std::string& text) {
    return RunUntil([&] { return reader_->Text().find(text) != std::string::npos; });
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  int master_ = -1;
  int slave_ = -1;
  std::unique_ptr<PtyReader> reader_;
};

TEST_F(HostTerminalTest, NoUsableTerminalNoStart) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_FALSE(pc::HostTerminalStart({.InputFd = pipeFds[0], .OutputFd = pipeFds[1]}));
  EXPECT_EQ(pc::HostTerminalRefusal(), "standard input and output must be a terminal");
  EXPECT_FALSE(pc::HostTerminalRunning());
  EXPECT_EQ(ExitProc, nullptr);
  EXPECT_EQ(pc::HostInputDescriptor(), -1);
  close(pipeFds[0]);
  close(pipeFds[1]);
  // (An unknown terminal type is refused by ncurses itself, which then keeps
  // a block the leak checker would report; it is not tried here.)
  EXPECT_FALSE(Start(false, "dumb"));
  EXPECT_EQ(pc::HostTerminalRefusal(),
            "the terminal type \"dumb\" (TERM) cannot move its cursor; a full-screen terminal is "
            "needed (xterm, linux, screen, tmux ...)");
  EXPECT_EQ(ExitProc, nullptr);
}

TEST_F(HostTerminalTest, ScreenCellsReachTheTerminalAsUnicode) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(pc::HostInputDescriptor(), slave_);
  ScrClearArea(1, 1, 80, 25, 7, 0);
  ScrWriteText(1, 1, "\xC9\xCD\xBB HELLO \xFA");
  ASSERT_TRUE(Shows("\u2554\u2550\u2557 HELLO \u00B7"));
  reader_->Clear();
  ScrWriteText(10, 5, "later");
  ASSERT_TRUE(Shows("later"));
  EXPECT_EQ(reader_->Text().find("HELLO"), std::string::npos) << "only the change is sent again";
}

TEST_F(HostTerminalTest, StopGivesTheTerminalBackAndLeavesTheChain) {
  ASSERT_TRUE(Start());
  EXPECT_NE(ExitProc, nullptr);
  ASSERT_TRUE(Shows("\x1b[?1049h")) << "the alternate screen is taken";
  // What the start sent is not what the stop sends: a frame with the
  // cursor hidden first, then only what comes after it counts.
  CurHide();
  ASSERT_TRUE(Shows("\x1b[?25l"));
  reader_->Clear();
  pc::HostTerminalStop();
  EXPECT_FALSE(pc::HostTerminalRunning());
  EXPECT_EQ(ExitProc, nullptr);
  const auto sent = [&] { return reader_->Text(); };
  ASSERT_TRUE(RunUntil([&] { return sent().find("\x1b[?1049l") != std::string::npos; }));
  EXPECT_NE(sent().find("\x1b[?25h"), std::string::npos) << "the cursor is visible again";
}

TEST_F(HostTerminalTest, CursorShapeAndBellReachTheTerminal) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Shows("\x1b[?1049h"));
  CurHide();
  ASSERT_TRUE(Shows("\x1b[?25l"));
  reader_->Clear();
  CurNormal();
  ASSERT_TRUE(Shows("\x1b[?25h"));
  reader_->Clear();
  ConsoleWrite(pc::Bel);
  ConsoleWrite(pc::Bel);  // within the bell interval: one bell is enough
  ScrWriteText(1, 1, "after");
  ASSERT_TRUE(Shows("after"));
  const std::string sent = reader_->Text();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), '\a'), 1) << testing::PrintToString(sent);
}

TEST_F(HostTerminalTest, TypedKeysBecomeBiosKeys) {
  ASSERT_TRUE(Start());
  Type("\x1b[Aq\x1b[21~");
  ASSERT_TRUE(RunUntil([] { return pc::KeysWaiting() == 3; }));
  EXPECT_EQ(KbdGetKey(), 200);
  EXPECT_EQ(KbdGetKey(), 'q');
  EXPECT_EQ(KbdGetKey(), 196);
}

TEST_F(HostTerminalTest, LoneEscapeTellsTheIdlePolicyHowLongToWait) {
  ASSERT_TRUE(Start());
  ScrWriteText(1, 1, "x");
  EXPECT_TRUE(Shows("x"));
  Type("\x1b");
  ASSERT_TRUE(RunUntil([] {
    const int wait = pc::HostTerminalSleepLimitMs();
    return wait > 0 || pc::KeysWaiting() > 0;
  }));
  if (pc::KeysWaiting() == 0) {
    const int wait = pc::HostTerminalSleepLimitMs();
    EXPECT_GE(wait, 0);
    EXPECT_LE(wait, static_cast<int>(pc::KeyDecoderOptions{}.EscDelayMs));
  }
  ASSERT_TRUE(RunUntil([] { return pc::KeysWaiting() == 1; }));
  EXPECT_EQ(KbdGetKey(), 27);
  EXPECT_EQ(pc::HostTerminalSleepLimitMs(), -1) << "nothing pending: sleep until input";
}

// The serial driver's exit procedure comes after the host terminal's and
// runs first; a procedure from before the host terminal runs after it.
TEST_F(HostTerminalTest, EndSignalHaltsThroughTheWholeExitChain) {
  static bool olderRan, newerRan, terminalUpForNewer;
  olderRan = newerRan = terminalUpForNewer = false;
  static ExitProcedure beforeOlder, beforeNewer;
  beforeOlder = ExitProc;
  ExitProc = [] {
    ExitProc = beforeOlder;
    olderRan = true;
  };
  ASSERT_TRUE(Start());
  beforeNewer = ExitProc;
  ExitProc = [] {
    ExitProc = beforeNewer;
    newerRan = true;
    terminalUpForNewer = pc::HostTerminalRunning();
  };
  raise(SIGTERM);
  try {
    RunUntil([] { return false; });
    FAIL() << "the program did not end";
  } catch (const testsupport::ProgramEnded& end) {
    EXPECT_EQ(end.Code, pc::SignalExitCode);
  }
  EXPECT_TRUE(newerRan);
  EXPECT_TRUE(terminalUpForNewer);
  EXPECT_TRUE(olderRan);
  EXPECT_FALSE(pc::HostTerminalRunning());
  EXPECT_EQ(ExitProc, nullptr);
}

TEST_F(HostTerminalTest, TerminalGoingAwayEndsTheProgram) {
  ASSERT_TRUE(Start());
  reader_.reset();
  close(master_);
  master_ = -1;
  try {
    RunUntil([] { return false; });
    FAIL() << "the program did not end";
  } catch (const testsupport::ProgramEnded& end) {
    EXPECT_EQ(end.Code, pc::SignalExitCode);
  }
  EXPECT_FALSE(pc::HostTerminalRunning());
}

TEST_F(HostTerminalTest, EndSignalWaitsWhileInterruptsAreDisabled) {
  ASSERT_TRUE(Start());
  DisableInterrupts();
  raise(SIGHUP);
  for (int i = 0; i < 100000; ++i) M().Boundary();
  EXPECT_TRUE(pc::HostTerminalRunning()) << "no end in the middle of a CLI section";
  EnableInterrupts();  // a light boundary: the end comes at the next full one
  EXPECT_THROW(M().Boundary(), testsupport::ProgramEnded);
  EXPECT_FALSE(pc::HostTerminalRunning());
}

TEST_F(HostTerminalTest, SmallTerminalGetsANoticeUntilItGrows) {
  TearDown();
  Open(60, 20);
  ASSERT_TRUE(Start());
  ScrWriteText(1, 1, "SCREEN");
  ASSERT_TRUE(Shows("at least 80 columns and 25 rows"));
  EXPECT_EQ(reader_->Text().find("SCREEN"), std::string::npos);
  winsize size{};
  size.ws_col = 100;
  size.ws_row = 30;
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
  raise(SIGWINCH);
  EXPECT_TRUE(Shows("SCREEN"));
}

// A signal that comes after the last boundary looked and before the idle
// policy blocks must still end the sleep: the signal descriptor turns
// readable, and the sleep limit says not to sleep at all.
TEST_F(HostTerminalTest, SignalsWakeASleepThatIsAboutToBegin) {
  ASSERT_TRUE(Start());
  ScrWriteText(1, 1, "x");
  ASSERT_TRUE(Shows("x"));
  ASSERT_TRUE(RunUntil([] { return pc::HostTerminalSleepLimitMs() == -1; }));
  const int fd = pc::HostSignalDescriptor();
  ASSERT_GE(fd, 0);
  const auto readable = [fd] {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
  };
  EXPECT_FALSE(readable());
  raise(SIGWINCH);
  EXPECT_TRUE(readable()) << "a poll() that starts now returns at once";
  EXPECT_EQ(pc::HostTerminalSleepLimitMs(), 0) << "the resize is not handled yet";
  EXPECT_FALSE(readable());
  M().Boundary();  // handles the resize
  EXPECT_TRUE(RunUntil([] { return pc::HostTerminalSleepLimitMs() == -1; }));
  pc::HostTerminalStop();
  EXPECT_EQ(pc::HostSignalDescriptor(), -1);
}

// The one-letter state in /proc/PID/stat, or 0. Only calls a forked child
// of a threaded process may make.
char ProcessState(const char* statPath) {
  char text[512];
  const int fd = open(statPath, O_RDONLY);
  if (fd < 0) return 0;
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  const char* close = strrchr(text, ')');  // the name may hold anything
  return close && close[1] == ' ' ? close[2] : 0;
}

// A process that sends SIGCONT to pid once it sees it stopped, or after
// 60 s without; it exits 0 when it saw the stop.
pid_t ContinueWhenStopped(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const pid_t child = fork();
  if (child != 0) return child;
  const timespec step{0, 1000000};
  for (int i = 0; i < 60000; ++i) {
    if (ProcessState(path) == 'T') {
      kill(pid, SIGCONT);
      _exit(0);
    }
    nanosleep(&step, nullptr);
  }
  kill(pid, SIGCONT);
  _exit(1);
}

// A stop request (kill -TSTP) gives the terminal back, stops the program,
// and on continuing takes the terminal again and draws the whole screen.
TEST_F(HostTerminalTest, StopSignalLeavesTheTerminalStopsAndRedrawsOnContinue) {
  // The kernel drops a stop signal in a process group nobody in the session
  // could continue: the test takes a group of its own under its parent.
  struct OwnGroup {
    pid_t Before = getpgrp();
    bool Taken = getsid(getppid()) == getsid(0) && setpgid(0, 0) == 0;
    ~OwnGroup() {
      if (Taken) setpgid(0, Before);
    }
  } group;
  if (!group.Taken) GTEST_SKIP() << "no parent in this session to keep a stopped process group";
  ASSERT_TRUE(Start());
  ScrWriteText(1, 1, "SCREEN");
  ASSERT_TRUE(Shows("SCREEN"));
  reader_->Clear();
  const pid_t watcher = ContinueWhenStopped(getpid());
  ASSERT_GT(watcher, 0);
  raise(SIGTSTP);
  const bool redrawn = Shows("SCREEN");
  int status = -1;
  ASSERT_EQ(waitpid(watcher, &status, 0), watcher);
  EXPECT_TRUE(redrawn);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the program did not stop";
  const std::string sent = reader_->Text();
  const size_t left = sent.find("\x1b[?1049l");
  const size_t back = sent.find("\x1b[?1049h", left == std::string::npos ? 0 : left);
  EXPECT_NE(left, std::string::npos) << "the normal screen is back while stopped";
  EXPECT_NE(back, std::string::npos) << "the alternate screen is taken again";
  EXPECT_NE(sent.find("SCREEN", back == std::string::npos ? 0 : back), std::string::npos)
      << "the screen is drawn anew after the return";
  EXPECT_TRUE(pc::HostTerminalRunning());
}

std::string statusText;
std::string StatusText() { return statusText; }

// The status field's text stays over the program's cells whatever the
// program writes under it, changes when its source's text does, and gives
// the cells back when the text goes.
TEST_F(HostTerminalTest, StatusFieldStaysOverTheProgramsCells) {
  ASSERT_TRUE(Start());
  statusText = "FIELD";
  pc::HostTerminalSetStatusField(20, 10, StatusText);
  ASSERT_TRUE(Shows("FIELD"));
  reader_->Clear();
  ScrWriteText(18, 25, "abcdefghijklmnop");
  ASSERT_TRUE(Shows("ab"));
  ASSERT_TRUE(Shows("mnop"));
  EXPECT_EQ(reader_->Text().find("cdefg"), std::string::npos) << "the field stays on top";
  statusText = "OTHER";
  ScrWriteText(1, 1, "x");  // a frame
  ASSERT_TRUE(Shows("OTHER"));
  statusText = "";
  ScrWriteText(1, 1, "y");
  EXPECT_TRUE(Shows("cdefg")) << "the program's cells come back";
}

// Everything the host terminal received, through a model of the terminal:
// after each change the model shows the visible screen, cell by cell in its
// colours, with the cursor in place and shaped, and the platform's text
// over it where it should be.
TEST_F(HostTerminalTest, FramesLeaveTheScreenOnTheTerminal) {
  ASSERT_TRUE(Start());
  testsupport::VtScreen vt;
  size_t fed = 0;
  const auto feed = [&] {
    const std::string text = reader_->Text();
    vt.Feed(std::string_view(text).substr(fed));
    fed = text.size();
  };
  // Columns of row 25 under the status field's text and the rows of notes
  // above it: checked on their own.
  int fieldFrom = 0;
  int fieldTo = -1;
  int notesFrom = 26;
  const auto covered = [&](int y, int x) {
    if (y == pc::ScreenRows) return x >= fieldFrom && x <= fieldTo;
    return y >= notesFrom;
  };
  std::string wrong;
  const auto shows = [&] {
    feed();
    const pc::ScreenPage& page = pc::Visible();
    wrong = testsupport::Mismatch(vt, page, pc::ColourDepth::Sixteen, true, covered);
    const bool hidden = page.Cursor.Hidden();
    return wrong.empty() && vt.CursorVisible() == !hidden &&
           (hidden || (vt.CursorY() == page.Cursor.Y && vt.CursorX() == page.Cursor.X &&
                       vt.CursorBlinks() == (page.Cursor.Bottom - page.Cursor.Top >= 3)));
  };
  const auto text = [&](int y, int x, int n) {
    std::u32string out;
    for (int i = 0; i < n; ++i) out += vt.At(y, x + i).Char;
    return out;
  };
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"a screen in colours",
       [] {
         ScrClearArea(1, 1, 80, 25, 15, 1);
         ScrClearArea(5, 3, 60, 12, 0, 7);
         ScrWriteText(6, 4, "\xC9\xCD\xCD\xBB menu \x10 items \x1F");
         ScrClearArea(1, 25, 80, 25, 14, 4);
         ScrWriteText(1, 25, " status row");
       }},
      {"every character in every attribute",
       [] {
         for (int i = 0; i < 256 * 4; ++i) {
           pc::PutCell(pc::Visible(), 1 + i % 80, 1 + i / 80, static_cast<uint8_t>(i),
                       static_cast<uint8_t>(i * 7 + i / 256));
         }
         pc::TouchVisible();
       }},
      {"the cursor placed and shaped",
       [] {
         CurPlace(33, 17);
         pc::Visible().Cursor.Top = 0;  // a block
         pc::TouchVisible();
       }},
      {"the cursor hidden", [] { CurHide(); }},
      {"console text scrolling through its window",
       [] {
         CurNormal();
         ScrClearArea(1, 1, 80, 24, 7, 0);
         Window(1, 1, 80, 24);
         GotoXY(1, 1);
         for (int i = 0; i < 60; ++i) {
           pc::SetConsoleTextAttr(static_cast<uint8_t>(i % 2 ? 0x0F : 0x1E));
           ConsoleWrite("line " + std::to_string(i) + " of the log\r\n");
         }
         ConsoleWrite("typed");
       }},
      {"a line a character at a time",
       [] {
         for (const char c : std::string("abc def")) ConsoleWrite(static_cast<uint8_t>(c));
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_TRUE(RunUntil(shows)) << wrong;
  }

  // The platform's own text: a status field over row 25, notes above it.
  statusText = "FIELD";
  fieldFrom = 40;
  fieldTo = 44;
  pc::HostTerminalSetStatusField(40, 10, StatusText);
  pc::HostTerminalShowNotes({"note one", "the second note"});
  notesFrom = 23;
  ScrWriteText(1, 23, "under the notes");
  EXPECT_TRUE(RunUntil([&] { return shows() && text(25, 40, 5) == U"FIELD"; })) << wrong;
  EXPECT_EQ(text(23, 1, 9), U"note one ");
  EXPECT_EQ(text(24, 1, 15), U"the second note");
  EXPECT_TRUE(vt.At(23, 80).Pen.Reverse) << "a note is a row in reverse video";
  EXPECT_TRUE(vt.At(25, 40).Pen == testsupport::ExpectedPen(pc::Visible().At(40, 25).Attr,
                                                            pc::ColourDepth::Sixteen))
      << "the field in the colours of the cell under it";
  statusText = "OK";
  fieldTo = 41;
  ScrWriteText(1, 1, "x");  // a frame
  EXPECT_TRUE(RunUntil([&] { return shows() && text(25, 40, 2) == U"OK"; })) << wrong;
  pc::HostTerminalShowNotes({});
  notesFrom = 26;
  EXPECT_TRUE(RunUntil(shows)) << "the cells under the notes come back: " << wrong;
  EXPECT_EQ(vt.Unknown(), std::vector<std::string>{});
}

struct WaitedTooLong {};

TEST_F(HostTerminalTest, MouseReportsBecomeMouseEventsForAWaitingReader) {
  ASSERT_TRUE(Start(true));
  EXPECT_TRUE(pc::MousePresent());
  ASSERT_TRUE(Shows("\x1b[?1006h"));
  static std::chrono::steady_clock::time_point limit;
  limit = std::chrono::steady_clock::now() + 60s;
  pc::SetKeyStarvedHook([] {
    if (std::chrono::steady_clock::now() > limit) throw WaitedTooLong{};
  });
  Type("\x1b[<0;5;5M\x1b[<0;5;5m\x1b[<65;1;1M");
  EXPECT_EQ(KbdGetKey(), 133);
  EXPECT_EQ(KbdGetKey(), 129);
  pc::SetKeyStarvedHook(nullptr);
  pc::HostTerminalStop();
  EXPECT_TRUE(RunUntil([&] { return reader_->Text().find("\x1b[?1006l") != std::string::npos; }));
  EXPECT_FALSE(pc::MousePresent());
}

TEST_F(HostTerminalTest, ClicksWhileNoReaderWaitsAreDropped) {
  ASSERT_TRUE(Start(true));
  Type("\x1b[<0;5;5Mk");
  ASSERT_TRUE(RunUntil([] { return pc::KeysWaiting() == 1; }));
  EXPECT_EQ(pc::MouseEventsWaiting(), 0u);
}

TEST_F(HostTerminalTest, NoMouseWhereTheTerminalHasNone) {
  ASSERT_TRUE(Start(true, "vt100"));
  EXPECT_FALSE(pc::MousePresent());
}

}  // namespace
