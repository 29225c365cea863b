/*
 * Runs the DOS-style file calls on real files in a scratch folder and checks both what a call
 * reports and what the host then finds on disk. A FileRec gets its name from Assign and its record
 * size from Reset or Rewrite, then moves data in records until Close. With I/O checking off, a
 * failure waits in IOResult and file operations are skipped until it is read. With checking on, it
 * ends the program, which the tests catch as ProgramEnded. FileMode is shared state that Reset
 * consults, so a test that needs another mode sets it before the open.
 */
#include "platform/dos/DosFiles.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/RunTime.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramEnded;

// The tests use relative names, so they rely on the base class making its scratch folder the
// working directory.
class DosFiles : public testsupport::ScratchDirTest {};

TEST_F(DosFiles, RecordsGoWhereSeekPutsThem) {
  FileRec f;
  Assign(f, "rec.dat");
  Rewrite(f, 10);
  const std::string records = "first-rec.second-rec.third-rec.";  // 3 x 10 bytes + '.'
  BlockWrite(f, records.data(), 3);
  // Sizes and positions count records, not bytes: 30 bytes at 10 a record give 3.
  EXPECT_EQ(FileSizeOf(f), 3);
  // Record 1 starts at byte 10, so the read below gets "second-rec" and leaves the position at
  // record 2.
  Seek(f, 1);
  char one[10] = {};
  BlockRead(f, one, 1);
  EXPECT_EQ(std::string(one, 10), records.substr(10, 10));
  EXPECT_EQ(FilePos(f), 2);
  Seek(f, 0);
  // The literal has ten characters, exactly one record, so records 1 and 2 must come through
  // unchanged.
  BlockWrite(f, "REPLACED!!", 1);
  Close(f);
  EXPECT_EQ(ReadHostFile("rec.dat"), "REPLACED!!" + records.substr(10, 20));

  Reset(f, 10);
  // Starts at a value no read here can give, so a BlockRead that never set it would show.
  uint32_t got = 99;
  char all[30] = {};
  BlockRead(f, all, 3, &got);
  EXPECT_EQ(got, 3u);
  Close(f);
  EXPECT_EQ(IOResult(), 0);
}

// The time set stays through the close and a rename (a staged file put in
// place); the access time is not touched.
TEST_F(DosFiles, SetFTimeGivesTheFileItsTimeOfLastChange) {
  FileRec f;
  Assign(f, "dated.bin");
  Rewrite(f, 1);
  BlockWrite(f, "data", 4);
  struct stat before {};
  // Taken after the write and before SetFTime, so the access time compared at the end is the one
  // SetFTime had to keep.
  ASSERT_EQ(stat("dated.bin", &before), 0);
  // SetFTime comes after the write, because a later write would move the time of last change
  // again.
  SetFTime(f, 1'600'000'001);
  Close(f);
  EXPECT_EQ(IOResult(), 0);
  ASSERT_EQ(rename("dated.bin", "moved.bin"), 0);
  struct stat st {};
  ASSERT_EQ(stat("moved.bin", &st), 0);
  EXPECT_EQ(st.st_mtime, 1'600'000'001);
  EXPECT_EQ(st.st_atim.tv_sec, before.st_atim.tv_sec);
  // Reading the file can move its access time, so the content is checked only after the stat.
  EXPECT_EQ(ReadHostFile("moved.bin"), "data");
}

TEST_F(DosFiles, RewriteEmptiesAnExistingFile) {
  WriteHostFile("old.bin", "old content");
  FileRec f;
  Assign(f, "old.bin");
  Rewrite(f, 1);
  // The old length must be gone as soon as Rewrite returns, not just after the close.
  EXPECT_EQ(FileSizeOf(f), 0);
  Close(f);
  EXPECT_EQ(fs::file_size("old.bin"), 0u);
}

TEST_F(DosFiles, TruncateSetsTheLengthToThePosition) {
  struct Case {
    uint32_t Before;
    int64_t SeekTo;
  };
  // Cuts in the middle, at the start, at the end, past the end, and past the end of an empty file.
  // Truncate also lengthens: {100, 1500} keeps 100 bytes of 'x' and adds 1400 zero bytes.
  const Case cases[] = {{100, 40}, {100, 0}, {100, 100}, {100, 1500}, {0, 1500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Before << " bytes, cut at " << c.SeekTo);
    WriteHostFile("cut.bin", std::string(c.Before, 'x'));
    FileRec f;
    Assign(f, "cut.bin");
    Reset(f, 1);
    Seek(f, c.SeekTo);
    Truncate(f);
    Close(f);
    const std::string after = ReadHostFile("cut.bin");
    ASSERT_EQ(after.size(), static_cast<size_t>(c.SeekTo));
    // The old bytes that survive are the shorter of the two lengths; whatever lies beyond them
    // must be zero fill.
    const size_t kept = std::min<size_t>(c.Before, after.size());
    EXPECT_EQ(after.substr(0, kept), std::string(kept, 'x'));
    EXPECT_EQ(after.substr(kept), std::string(after.size() - kept, '\0'));
  }
}

TEST_F(DosFiles, ShortReadWithResultCountsWholeRecords) {
  WriteHostFile("short.bin", std::string(25, 'r'));
  FileRec f;
  Assign(f, "short.bin");
  Reset(f, 10);
  char buf[50];
  std::memset(buf, 0, sizeof buf);
  uint32_t got = 99;
  // 25 bytes at 10 a record hold two whole records and 5 bytes over; the count reports 2, and the
  // shortfall is no error because a result variable was passed.
  BlockRead(f, buf, 5, &got);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(IOResult(), 0);
  // The buffer was zeroed first, so a zero in byte 26 shows that exactly 25 bytes arrived.
  EXPECT_EQ(std::string(buf, 26), std::string(25, 'r') + '\0') << "the part record is read too";
  // No whole record is left, and a count of 0 is still not an error.
  BlockRead(f, buf, 5, &got);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(IOResult(), 0);
  Close(f);
}

TEST_F(DosFiles, ShortReadWithoutResultIsDiskReadErrorAndIoResultClearsIt) {
  // With checking on, the short read below would end the program and there would be no result to
  // look at.
  pc::IoCheckingScope unchecked(false);
  WriteHostFile("short.bin", std::string(25, 'r'));
  FileRec f;
  Assign(f, "short.bin");
  Reset(f, 10);
  char buf[30];
  // Three records need 30 bytes and the file has 25. With no variable to carry the count, the
  // shortfall has to become an error.
  BlockRead(f, buf, 3);
  EXPECT_EQ(IOResult(), pc::DiskReadError);
  EXPECT_EQ(IOResult(), 0) << "reading the result clears it";
  // This Close takes effect only because the result was read above; a pending one would skip it.
  Close(f);
  EXPECT_EQ(IOResult(), 0);
}

TEST_F(DosFiles, PendingResultSkipsEveryOperationUntilRead) {
  pc::IoCheckingScope unchecked(false);
  FileRec missing;
  Assign(missing, "missing.bin");
  // Fails and leaves its code pending, which is what makes the Rewrite below do nothing.
  Reset(missing, 1);
  FileRec other;
  Assign(other, "other.bin");
  Rewrite(other, 1);
  EXPECT_FALSE(FileExists("other.bin")) << "skipped while 2 is pending";
  EXPECT_EQ(other.State, FileState::Closed);
  EXPECT_EQ(IOResult(), pc::DosFileNotFound) << "the first failure is the one kept";
  // Once the result is read, the same call on the same variable works, with no second Assign.
  Rewrite(other, 1);
  EXPECT_EQ(IOResult(), 0);
  EXPECT_TRUE(FileExists("other.bin"));
  Close(other);
}

// Kept at namespace level because NoteExit takes no arguments and can reach nothing in the test
// body.
ExitProcedure savedExit = nullptr;
bool exitProcedureRan = false;
void NoteExit() {
  exitProcedureRan = true;
  // Puts the earlier procedure back, so the rest of the exit chain is still in place and NoteExit
  // does not stay installed.
  ExitProc = savedExit;
}

TEST_F(DosFiles, FailureWithCheckingOnEndsTheProgramWithRuntimeError) {
  WriteHostFile("short.cfg", std::string(4, 'c'));
  savedExit = ExitProc;
  ExitProc = NoteExit;
  exitProcedureRan = false;
  FileRec f;
  Assign(f, "short.cfg");
  // The file has 4 bytes and a record needs 10, so the ReadRecord below must come up short.
  Reset(f, 10);
  uint8_t record[10];
  try {
    ReadRecord(f, record);
    // Reached only if ReadRecord returned; FAIL then leaves the test at once.
    FAIL() << "a short record read must end the program";
  } catch (const ProgramEnded& end) {
    EXPECT_EQ(end.Code, pc::DiskReadError);
  }
  EXPECT_TRUE(exitProcedureRan);
  EXPECT_TRUE(std::string(pc::LastRunErrorText()).starts_with("Runtime error 100 at "))
      << pc::LastRunErrorText();
  // A failure that ended the program leaves no result pending, so the Close that follows is not
  // skipped.
  EXPECT_EQ(IOResult(), 0);
  Close(f);
}

// Every failure gives its code both ways: as the I/O result with checking
// off, and as the runtime error with checking on.
TEST_F(DosFiles, FailuresGiveTheirCodeAsResultOrRuntimeError) {
  struct Case {
    const char* What;
    std::function<void()> Prepare;
    // Receives a fresh FileRec and runs the whole sequence, with the call expected to fail last.
    std::function<void(FileRec&)> Fail;
    uint16_t Code;
  };
  auto regular = [] { WriteHostFile("plain.bin", "0123456789"); };
  auto readOnly = [] {
    WriteHostFile("ro.bin", "keep");
    // A POSIX host lets a file be unlinked if its folder is writable, whatever the file's own
    // mode, so the Erase case needs Erase itself to respect the read-only mode.
    chmod("ro.bin", 0444);
  };
  auto directory = [] { fs::create_directory("adir"); };
  auto named = [](const char* name, std::function<void(FileRec&)> then) {
    // The name and the action are captured by value, since the returned function is called long
    // after this one has ended.
    return [name, then](FileRec& f) {
      Assign(f, name);
      then(f);
    };
  };
  const Case cases[] = {
      {"Reset of a missing file", [] {}, named("nofile.bin", [](FileRec& f) { Reset(f, 1); }),
       pc::DosFileNotFound},
      {"Reset in a missing directory", [] {},
       named("nodir/x.bin", [](FileRec& f) { Reset(f, 1); }), pc::DosPathNotFound},
      {"Reset under a regular file", regular,
       named("plain.bin/x.bin", [](FileRec& f) { Reset(f, 1); }), pc::DosPathNotFound},
      {"Rewrite under a regular file", regular,
       named("plain.bin\\x.bin", [](FileRec& f) { Rewrite(f, 1); }), pc::DosPathNotFound},
      {"Reset of a directory", directory, named("adir", [](FileRec& f) { Reset(f, 1); }),
       pc::DosAccessDenied},
      {"Reset of a directory read-only", directory,
       named("adir",
             [](FileRec& f) {
               // POSIX lets a directory be opened for reading, so in this mode the host's open
               // alone would not give the refusal expected here.
               FileMode = FileModeReadOnly;
               Reset(f, 1);
             }),
       pc::DosAccessDenied},
      {"Rewrite of a directory", directory, named("adir", [](FileRec& f) { Rewrite(f, 1); }),
       pc::DosAccessDenied},
      {"Reset read-write of a read-only file", readOnly,
       named("ro.bin", [](FileRec& f) { Reset(f, 1); }), pc::DosAccessDenied},
      {"Rewrite of a read-only file", readOnly,
       named("ro.bin", [](FileRec& f) { Rewrite(f, 1); }), pc::DosAccessDenied},
      {"Erase of a read-only file", readOnly, named("ro.bin", [](FileRec& f) { Erase(f); }),
       pc::DosAccessDenied},
      {"Erase of a missing file", [] {}, named("nofile.bin", [](FileRec& f) { Erase(f); }),
       pc::DosFileNotFound},
      {"RewriteNew of an existing file", regular,
       named("plain.bin", [](FileRec& f) { RewriteNew(f, 1); }), pc::DosFileExists},
      {"BlockRead of a closed file", regular,
       named("plain.bin",
             [](FileRec& f) {
               char buf[4];
               uint32_t got;
               // A result variable excuses a short count only; a file that is not open is an error
               // all the same.
               BlockRead(f, buf, 1, &got);
             }),
       pc::FileNotOpen},
      {"Close of a closed file", regular, named("plain.bin", [](FileRec& f) { Close(f); }),
       pc::FileNotOpen},
      {"SetFTime of a closed file", regular,
       named("plain.bin", [](FileRec& f) { SetFTime(f, 1'600'000'000); }), pc::FileNotOpen},
      {"ReadRecord past the end", regular,
       named("plain.bin",
             [](FileRec& f) {
               Reset(f, 4);
               // Record 2 of size 4 starts at byte 8 of 10, so only 2 of the 4 bytes wanted are
               // there.
               Seek(f, 2);
               char rec[4];
               ReadRecord(f, rec);
             }),
       pc::DiskReadError},
      {"BlockWrite to a file opened read-only", regular,
       named("plain.bin",
             [](FileRec& f) {
               FileMode = FileModeReadOnly;
               Reset(f, 1);
               uint32_t put;
               // Passing a count does not turn this into a write of zero records; the refusal is
               // reported as an error.
               BlockWrite(f, "x", 1, &put);
             }),
       pc::DosAccessDenied},
      {"Truncate of a file opened read-only", regular,
       named("plain.bin",
             [](FileRec& f) {
               FileMode = FileModeReadOnly;
               Reset(f, 1);
               Truncate(f);
             }),
       pc::DosAccessDenied},
      {"BlockWrite to a full disk without result", [] {},
       named("full.bin",
             [](FileRec& f) {
               Rewrite(f, 1);
               // With a limit of zero bytes not even the first byte fits, and WriteRecord has no
               // count to report that through.
               testsupport::FileSizeLimit full(0);
               WriteRecord(f, "x");
             }),
       pc::DiskWriteError},
      {"Seek before the start", regular,
       named("plain.bin",
             [](FileRec& f) {
               Reset(f, 1);
               Seek(f, -1);
             }),
       pc::DosInvalidFunction},
  };
  for (const bool checking : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.What << (checking ? ", checking on" : ", checking off"));
      // Gives each case an empty folder. Cases share names such as plain.bin and ro.bin, and a
      // read-only ro.bin left by one case would get in the way of the next one's Prepare.
      TearDown();
      SetUp();
      c.Prepare();
      // Comes after SetUp and Prepare, so nothing they do to the setting can change the mode being
      // tested.
      pc::SetIoChecking(checking);
      FileRec f;
      if (checking) {
        try {
          c.Fail(f);
          // Records the failure without leaving the test, so the remaining cases still run.
          ADD_FAILURE() << "the program goes on";
        } catch (const ProgramEnded& end) {
          EXPECT_EQ(end.Code, c.Code);
          const std::string report = "Runtime error " + std::to_string(c.Code) + " at ";
          EXPECT_TRUE(std::string(pc::LastRunErrorText()).starts_with(report));
        }
      } else {
        c.Fail(f);
        EXPECT_EQ(IOResult(), c.Code);
      }
      // Some cases fail with the file open, such as a read past the end. The host's close frees
      // the handle without raising another I/O result or runtime error.
      if (f.State == FileState::Open) close(f.Handle);
    }
  }
}

TEST_F(DosFiles, ReadOnlyFileOpensInModeZeroOnly) {
  pc::IoCheckingScope unchecked(false);
  WriteHostFile("ro.bin", "upload me");
  chmod("ro.bin", 0444);
  FileRec f;
  Assign(f, "ro.bin");
  Reset(f, 1);
  // Reading the result here also clears it; otherwise the second Reset would be skipped.
  EXPECT_EQ(IOResult(), pc::DosAccessDenied);
  EXPECT_EQ(f.State, FileState::Closed);
  FileMode = FileModeReadOnly;
  // The failed open left the variable closed but still named, so it can be reset again in the new
  // mode.
  Reset(f, 1);
  ASSERT_EQ(IOResult(), 0);
  char buf[9];
  BlockRead(f, buf, 9);
  EXPECT_EQ(std::string(buf, 9), "upload me");
  Close(f);
  EXPECT_EQ(IOResult(), 0);
  EXPECT_EQ(ReadHostFile("ro.bin"), "upload me");
}

TEST_F(DosFiles, FullDiskWithResultIsAShortCountNotAnError) {
  FileRec f;
  Assign(f, "full.bin");
  Rewrite(f, 1);
  uint32_t put = 99;
  {
    // Room for 2 of the 4 bytes. The inner block ends the limit before the file is closed and read
    // back.
    testsupport::FileSizeLimit full(2);
    BlockWrite(f, "data", 4, &put);
  }
  EXPECT_EQ(put, 2u);
  EXPECT_EQ(IOResult(), 0);
  Close(f);
  EXPECT_EQ(ReadHostFile("full.bin"), "da");
}

// Anything but a regular file or a directory answers every open and create
// as a missing file does, at once, and is left as it was: a FIFO nobody
// writes would otherwise hold a read (or an open) for ever. Each case runs
// under a watchdog that ends the test run if it blocks.
TEST_F(DosFiles, OnlyRegularFilesOpen) {
  pc::IoCheckingScope unchecked(false);
  ASSERT_EQ(mkfifo("fifo", 0666), 0);
  fs::create_symlink("fifo", "to-fifo");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A relative name puts the socket in the scratch folder and fits the short sun_path field
  // however long the folder's own path is.
  std::strcpy(addr.sun_path, "sock");
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  struct Open {
    const char* What;
    std::function<void(FileRec&)> Run;
  };
  auto reset = [](uint8_t mode) {
    return [mode](FileRec& f) {
      FileMode = mode;
      Reset(f, 1);
      // Put back at once, so the next open in the table starts from the read-write mode.
      FileMode = FileModeReadWrite;
    };
  };
  const Open opens[] = {
      {"Reset read-only", reset(FileModeReadOnly)},
      {"Reset write-only", reset(FileModeWriteOnly)},
      {"Reset read-write", reset(FileModeReadWrite)},
      {"Rewrite", [](FileRec& f) { Rewrite(f, 1); }},
  };
  for (const char* name : {"fifo", "to-fifo", "sock", "/dev/null", "/dev/zero"}) {
    for (const Open& o : opens) {
      SCOPED_TRACE(testing::Message() << o.What << " of " << name);
      // If an open blocks, SIGALRM ends the process after 20 seconds; alarm(0) cancels it once the
      // call has returned.
      alarm(20);
      FileRec f;
      Assign(f, name);
      o.Run(f);
      alarm(0);
      EXPECT_EQ(IOResult(), pc::DosFileNotFound);
      EXPECT_EQ(f.State, FileState::Closed);
    }
  }
  struct stat st {};
  // lstat looks at the entry itself, so a FIFO replaced by a link or a regular file would show.
  ASSERT_EQ(lstat("fifo", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(fs::is_symlink("to-fifo"));
  close(sock);
}

TEST_F(DosFiles, ARegularFileReadsBlockingAfterItsOpen) {
  // The open never waits; what it gives back reads and writes as a file
  // always has, with no O_NONBLOCK left on it.
  WriteHostFile("plain.bin", "abc");
  FileRec f;
  Assign(f, "plain.bin");
  Reset(f, 1);
  ASSERT_EQ(f.State, FileState::Open);
  EXPECT_EQ(fcntl(f.Handle, F_GETFL) & O_NONBLOCK, 0);
  Close(f);
  // Rewrite of an existing file and RewriteNew of a free name are checked as well as Reset, since
  // each has its own way of opening.
  Rewrite(f, 1);
  EXPECT_EQ(fcntl(f.Handle, F_GETFL) & O_NONBLOCK, 0);
  Close(f);
  Assign(f, "new.bin");
  RewriteNew(f, 1);
  EXPECT_EQ(fcntl(f.Handle, F_GETFL) & O_NONBLOCK, 0);
  Close(f);
}

// Runs body in a child process without root's privileges (root passes every
// permission check) and gives back its exit status, or -1.
int AsUnprivileged(int (*body)()) {
  constexpr uid_t Nobody = 65534;
  const pid_t child = fork();
  if (child == 0) {
    // The group goes first: after setuid the process no longer has the right to change it. Status
    // 255 means the privileges could not be dropped.
    if (geteuid() == 0 && (setgid(Nobody) != 0 || setuid(Nobody) != 0)) _exit(255);
    // _exit skips the exit handlers and buffered output copied from the parent, so the child
    // cannot run or print them a second time.
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  // An exit status keeps only 8 bits, so body must return a value from 0 to 255.
  return WEXITSTATUS(status);
}

TEST_F(DosFiles, UnwritableDirectoryRefusesCreate) {
  fs::create_directory("locked");
  // The folder can be listed and entered, but no entry can be made in it.
  chmod("locked", 0555);
  chmod(".", 0755);  // the unprivileged child must reach "locked"
  const int code = AsUnprivileged([] {
    pc::SetIoChecking(false);
    FileRec f;
    Assign(f, "locked/ZUVUVE.CFG");
    Rewrite(f, 10);
    // Read before the next call, which would otherwise be skipped and leave the same code to be
    // read twice.
    const uint16_t rewrite = IOResult();
    RewriteNew(f, 10);
    const uint16_t rewriteNew = IOResult();
    // 254 marks two calls that disagree, and stays distinct from both the expected code and the
    // 255 of a failed privilege drop.
    return rewrite == rewriteNew ? int{rewrite} : 254;
  });
  EXPECT_EQ(code, pc::DosAccessDenied);
  EXPECT_FALSE(fs::exists("locked/ZUVUVE.CFG"));
}

TEST_F(DosFiles, BackslashSeparatesPathParts) {
  fs::create_directory("sub");
  FileRec f;
  // On a POSIX host a backslash is an ordinary character in a name, so without conversion this
  // would make one oddly named file beside "sub".
  Assign(f, "sub\\a.bin");
  Rewrite(f, 1);
  BlockWrite(f, "abc", 3);
  Close(f);
  EXPECT_EQ(ReadHostFile("sub/a.bin"), "abc");
  Erase(f);
  EXPECT_FALSE(fs::exists("sub/a.bin"));
}

TEST_F(DosFiles, SettingsRecordRoundTripsAndOnlyTheFirstIsRead) {
  const uint8_t defaults[10] = {0x02, 0x00, 0x60, 0x09, 0x4E, 0x08, 0x00, 0x01, 0x00, 0x00};
  FileRec f;
  Assign(f, "ZUVUVE.CFG");
  Rewrite(f, sizeof defaults);
  WriteRecord(f, defaults);
  Close(f);
  // The length is given because the record contains zero bytes, which would end a plain C string
  // early.
  EXPECT_EQ(ReadHostFile("ZUVUVE.CFG"), std::string(reinterpret_cast<const char*>(defaults), 10));

  // Adds 14 bytes, making 24, which is not a multiple of the record size; neither Reset nor the
  // read of the first record may mind.
  WriteHostFile("ZUVUVE.CFG", ReadHostFile("ZUVUVE.CFG") + "trailing bytes");
  uint8_t read[10] = {};
  Reset(f, sizeof read);
  ReadRecord(f, read);
  Close(f);
  EXPECT_EQ(std::memcmp(read, defaults, sizeof read), 0);
}

TEST_F(DosFiles, FileExistsSeesEveryEntryEvenADanglingSymlink) {
  WriteHostFile("plain.bin", "x");
  fs::create_directory("adir");
  fs::create_symlink("nowhere.bin", "dangling.bin");
  EXPECT_TRUE(FileExists("plain.bin"));
  EXPECT_TRUE(FileExists("adir"));
  // The link counts as an entry although its target is missing, while the target's own name does
  // not.
  EXPECT_TRUE(FileExists("dangling.bin"));
  EXPECT_FALSE(FileExists("nowhere.bin"));
  EXPECT_FALSE(FileExists(""));
}

TEST_F(DosFiles, RewriteNewCreatesOnlyWhereNoEntryIs) {
  pc::IoCheckingScope unchecked(false);
  WriteHostFile("target.bin", "precious");
  fs::create_symlink("target.bin", "link.bin");
  // A plain create through this link would make nowhere.bin, so RewriteNew has to treat the link
  // itself as the existing entry.
  fs::create_symlink("nowhere.bin", "dangling.bin");
  struct Case {
    const char* Name;
  };
  for (const Case c : {Case{"target.bin"}, Case{"link.bin"}, Case{"dangling.bin"}}) {
    SCOPED_TRACE(c.Name);
    FileRec f;
    Assign(f, c.Name);
    RewriteNew(f, 1);
    EXPECT_EQ(IOResult(), pc::DosFileExists);
    EXPECT_EQ(f.State, FileState::Closed);
  }
  EXPECT_EQ(ReadHostFile("target.bin"), "precious");
  EXPECT_FALSE(fs::exists("nowhere.bin")) << "a dangling symlink was followed";

  FileRec f;
  Assign(f, "fresh.bin");
  RewriteNew(f, 1);
  ASSERT_EQ(IOResult(), 0);
  BlockWrite(f, "new", 3);
  Close(f);
  EXPECT_EQ(ReadHostFile("fresh.bin"), "new");
}

TEST_F(DosFiles, EveryDiskCallIsAPlatformBoundary) {
  WriteHostFile("plain.bin", "0123456789");
  FileRec f;
  Assign(f, "plain.bin");
  char buf[4];
  SearchRec s;
  // The order matters, as the calls share f and s: Reset opens the file for those up to Close,
  // Erase needs it closed, Rewrite makes it again, and FindNext continues the search FindFirst
  // began.
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"Reset", [&] { Reset(f, 1); }},
      {"BlockRead", [&] { BlockRead(f, buf, 4); }},
      {"BlockWrite", [&] { BlockWrite(f, buf, 4); }},
      {"ReadRecord", [&] { ReadRecord(f, buf); }},
      {"WriteRecord", [&] { WriteRecord(f, buf); }},
      {"Seek", [&] { Seek(f, 8); }},
      {"Truncate", [&] { Truncate(f); }},
      {"FileSizeOf", [&] { FileSizeOf(f); }},
      {"FilePos", [&] { FilePos(f); }},
      {"Close", [&] { Close(f); }},
      {"Erase", [&] { Erase(f); }},
      {"Rewrite", [&] { Rewrite(f, 1); }},
      {"RewriteNew", [&] {
         // Uses its own variable, because f is still open from the Rewrite before it.
         FileRec g;
         Assign(g, "new.bin");
         RewriteNew(g, 1);
         Close(g);
       }},
      {"FileExists", [&] { FileExists("plain.bin"); }},
      {"FindFirst", [&] { FindFirst("*", 0, s); }},
      {"FindNext", [&] { FindNext(s); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    const uint64_t before = M().BoundaryCount();
    call();
    // Only an increase is asked for, so a call may cross the boundary more than once.
    EXPECT_GT(M().BoundaryCount(), before);
  }
  // Closes the file that the Rewrite in the table left open.
  Close(f);
  EXPECT_EQ(IOResult(), 0);
}

TEST(DosErrorTable, ErrnoMapsToDosCodes) {
  struct Case {
    int Errno;
    uint16_t Code;
  };
  // EXDEV has no code of its own here, so it gives back the fallback passed as the second
  // argument, 77, a value no other row uses.
  const Case cases[] = {{ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {ENFILE, 4},  {EACCES, 5},
                        {EROFS, 5},  {EISDIR, 5},  {EBADF, 6},  {EEXIST, 80}, {EXDEV, 77}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Errno);
    EXPECT_EQ(pc::DosErrorFromErrno(c.Errno, 77), c.Code);
  }
  EXPECT_STREQ(pc::DosErrorText(100), "Disk read error");
  EXPECT_STREQ(pc::DosErrorText(101), "Disk write error");
}

}  // namespace
