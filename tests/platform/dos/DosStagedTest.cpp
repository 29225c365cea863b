// Staged writes: the target, and every link to it, untouched until the
// commit; then the name given reads exactly the new content.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dos/DosFiles.h"
#include "platform/dos/RunTime.h"
#include "tests/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

class DosStaged : public testsupport::ScratchDirTest {
 protected:
  // Lists names at every depth, relative to the scratch folder and sorted, because a directory
  // walk comes in no fixed order and the lists are compared whole.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(Dir())) {
      // Works on the text of the path alone, so a link is listed under its own name and not under
      // its target's.
      names.push_back(e.path().lexically_relative(Dir()).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string LinkOf(const std::string& name) {
    // Gives an empty string for anything but a link, so the before and after comparison also works
    // for places without one.
    return fs::is_symlink(name) ? fs::read_symlink(name).string() : std::string();
  }
};

// What is there before the write, under the name the write is given.
struct Place {
  const char* Name;
  std::function<void()> Make;
  std::string Given;   // the name written to
  std::string Target;  // the regular file that ends up holding the data
  // Lets the test framework print a failing parameter by its name.
  friend std::ostream& operator<<(std::ostream& os, const Place& p) { return os << p.Name; }
};

std::vector<Place> Places() {
  auto file = [](const char* name, const char* content) {
    // Capturing the bare pointers is enough, as the callers pass string literals, which last for
    // the whole run.
    return [name, content] { testsupport::ScratchDir::WriteHostFile(name, content); };
  };
  return {
      {"NewFile", [] {}, "out.bin", "out.bin"},
      {"ExistingFile", file("out.bin", "old content"), "out.bin", "out.bin"},
      {"InASubfolder",
       [] {
         fs::create_directory("sub");
         testsupport::ScratchDir::WriteHostFile("sub/out.bin", "old content");
       },
       "sub\\out.bin", "sub/out.bin"},
      {"LinkToAFile",
       [] {
         testsupport::ScratchDir::WriteHostFile("real.bin", "old content");
         fs::create_symlink("real.bin", "out.bin");
       },
       "out.bin", "real.bin"},
      {"DanglingLink", [] { fs::create_symlink("later.bin", "out.bin"); }, "out.bin",
       "later.bin"},
      {"ChainOfLinksIntoAFolder",
       [] {
         fs::create_directory("d");
         testsupport::ScratchDir::WriteHostFile("d/real.bin", "old content");
         // Resolving this from the top folder would wrongly give real.bin; the right path is
         // out.bin, then d/link.bin, then d/real.bin.
         fs::create_symlink("real.bin", "d/link.bin");  // relative to its own folder
         fs::create_symlink("d/link.bin", "out.bin");
       },
       "out.bin", "d/real.bin"},
  };
}

class DosStagedPlaces : public DosStaged, public testing::WithParamInterface<Place> {
 protected:
  // Every entry and its content or link, to prove nothing changed.
  std::vector<std::string> Snapshot() const {
    std::vector<std::string> out;
    for (const std::string& e : Entries()) {
      // The link test comes first because is_directory follows links, and a dangling link has no
      // content to read.
      const std::string what = fs::is_symlink(e)     ? "->" + LinkOf(e)
                               : fs::is_directory(e) ? std::string("/")
                                                     : ReadHostFile(e);
      out.push_back(e + "=" + what);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // Stages "new data" for the place, then runs end on the variable.
  std::vector<std::string> Before;
  void StageNewData(FileRec& f) {
    GetParam().Make();
    // Taken after the place is made and before the staged write begins, so the staged file is the
    // only difference to expect.
    Before = Snapshot();
    Assign(f, GetParam().Given);
    RewriteStaged(f, 1);
    ASSERT_EQ(IOResult(), 0);
    BlockWrite(f, "new data", 8);
    ASSERT_EQ(IOResult(), 0);
    // Only the number of entries is compared here, so the check does not depend on the staged
    // file's name.
    EXPECT_EQ(Snapshot().size(), Before.size() + 1) << "one staged file beside";
  }
};

TEST_P(DosStagedPlaces, NothingChangesUntilTheCommit) {
  pc::IoCheckingScope unchecked(false);
  FileRec f;
  StageNewData(f);
  std::vector<std::string> now = Snapshot();
  // Takes out the staged file, known by the marker in its name, so that the rest can be compared
  // entry by entry.
  now.erase(std::remove_if(now.begin(), now.end(),
                           [](const std::string& e) {
                             return e.find(".zuvuve-") != std::string::npos;
                           }),
            now.end());
  EXPECT_EQ(now, Before);
  Close(f);
  // After the close, Erase on this variable removes the staged file and not the name it was
  // assigned; the snapshot below would show the target missing otherwise.
  Erase(f);
  EXPECT_EQ(IOResult(), 0);
  EXPECT_EQ(Snapshot(), Before) << "an erased staged write leaves everything as it was";
}

TEST_P(DosStagedPlaces, TheCommitPutsExactlyTheNewDataUnderTheName) {
  pc::IoCheckingScope unchecked(false);
  FileRec f;
  StageNewData(f);
  // Read before the commit, which might replace the link by a regular file if it did not follow
  // it.
  const std::string link = LinkOf(GetParam().Given);
  // The file is still open here; the commit closes it as part of its work.
  CommitStaged(f);
  EXPECT_EQ(IOResult(), 0);
  EXPECT_EQ(f.State, FileState::Closed);
  // The name given may use a backslash, so it is converted before the host reads it; the next
  // check reads the target directly.
  EXPECT_EQ(ReadHostFile(pc::HostPath(GetParam().Given)), "new data");
  EXPECT_EQ(ReadHostFile(GetParam().Target), "new data");
  EXPECT_EQ(LinkOf(GetParam().Given), link) << "a link stays the link it was";
  // Only the target's content changed (or the target is new); no staged
  // file is left.
  std::vector<std::string> want;
  // The "=" keeps the match to the whole name, so an entry whose name merely begins like the
  // target's is not dropped.
  const std::string targetPrefix = GetParam().Target + "=";
  for (const std::string& e : Before) {
    if (!e.starts_with(targetPrefix)) want.push_back(e);
  }
  // For the dangling link, Before holds only "out.bin=->later.bin"; nothing is dropped and
  // "later.bin=new data" is added.
  want.push_back(targetPrefix + "new data");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Snapshot(), want);
}

TEST_P(DosStagedPlaces, TheExitChainErasesAStagedWriteInTheMiddle) {
  pc::IoCheckingScope unchecked(false);
  FileRec f;
  StageNewData(f);
  // Registered while the file is still open, so the exit chain has to cope with a write that was
  // neither closed nor committed.
  pc::EraseAtExit(f);
  try {
    // Runs the exit chain and then throws in place of ending the process. The exception is dropped
    // because only the state of the folder matters here.
    Halt(3);
  } catch (const testsupport::ProgramEnded&) {
  }
  EXPECT_EQ(Snapshot(), Before);
}

// The place's name becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Places, DosStagedPlaces, testing::ValuesIn(Places()),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST_F(DosStaged, TheCommitKeepsTheTargetsPermissions) {
  pc::IoCheckingScope unchecked(false);
  WriteHostFile("private.bin", "old");
  // The new content arrives in a separate file with a mode of its own, so the commit must carry
  // 0640 over from the old target.
  chmod("private.bin", 0640);
  FileRec f;
  Assign(f, "private.bin");
  RewriteStaged(f, 1);
  BlockWrite(f, "new", 3);
  CommitStaged(f);
  ASSERT_EQ(IOResult(), 0);
  struct stat st {};
  ASSERT_EQ(stat("private.bin", &st), 0);
  // The mask drops the file type bits and leaves the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadHostFile("private.bin"), "new");
}

// What Rewrite refuses, a staged write refuses the same way, before any
// file is made; everything stays.
TEST_F(DosStaged, RefusedTargetsAreLeftAsTheyWere) {
  struct Case {
    const char* What;
    std::function<void()> Make;
    uint16_t Code;
  };
  const Case cases[] = {
      {"a folder", [] { fs::create_directory("out.bin"); }, pc::DosAccessDenied},
      {"a read-only file",
       [] {
         testsupport::ScratchDir::WriteHostFile("out.bin", "keep");
         chmod("out.bin", 0444);
       },
       pc::DosAccessDenied},
      {"a FIFO", [] { mkfifo("out.bin", 0644); }, pc::DosFileNotFound},
      {"a link to a FIFO",
       [] {
         mkfifo("fifo", 0644);
         fs::create_symlink("fifo", "out.bin");
       },
       pc::DosFileNotFound},
      {"a loop of links",
       [] {
         // Each link names the other, so following them never reaches a file; the expected answer
         // is path not found.
         fs::create_symlink("b", "out.bin");
         fs::create_symlink("out.bin", "b");
       },
       pc::DosPathNotFound},
      {"a missing folder", [] { fs::create_symlink("nodir/x", "out.bin"); }, pc::DosPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TearDown();
    SetUp();
    pc::SetIoChecking(false);
    c.Make();
    // Names are enough here: a staged file left behind by a refused call would appear as an extra
    // entry.
    const std::vector<std::string> before = Entries();
    FileRec f;
    Assign(f, "out.bin");
    RewriteStaged(f, 1);
    EXPECT_EQ(IOResult(), c.Code);
    EXPECT_EQ(f.State, FileState::Closed);
    EXPECT_EQ(Entries(), before);
    // A loop of links would trip the scratch folder's own clean-up.
    std::error_code ignored;
    // remove takes away a link itself and does not follow it; with the error code overload, a name
    // that is absent or cannot be removed throws nothing.
    for (const char* name : {"out.bin", "b"}) fs::remove(name, ignored);
  }
}

// A staged write to a name that was free: CommitStagedNew never replaces an
// entry that appeared there meanwhile (80, the staged file gone), while
// CommitStaged puts the new data in place of a file as it always did.
TEST_F(DosStaged, ACommitToAFreeNameKeepsWhatAppearedThere) {
  struct Case {
    const char* What;
    std::function<void()> Make;  // between the stage and the commit
    bool New;                    // CommitStagedNew, or CommitStaged
    uint16_t Code;
    // The whole folder as it must look at the end: name=content for a file, name/ for a folder,
    // name->target for a link.
    std::vector<std::string> After;
  };
  const Case cases[] = {
      {"nothing, new", [] {}, true, 0, {"out.bin=new"}},
      {"a file, new", [] { testsupport::ScratchDir::WriteHostFile("out.bin", "other"); }, true,
       pc::DosFileExists, {"out.bin=other"}},
      {"a folder, new", [] { fs::create_directory("out.bin"); }, true, pc::DosFileExists,
       {"out.bin/"}},
      {"a link to nowhere, new", [] { fs::create_symlink("gone", "out.bin"); }, true,
       pc::DosFileExists, {"out.bin->gone"}},
      {"a file, replaced", [] { testsupport::ScratchDir::WriteHostFile("out.bin", "other"); },
       false, 0, {"out.bin=new"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TearDown();
    SetUp();
    pc::SetIoChecking(false);
    FileRec f;
    Assign(f, "out.bin");
    RewriteStaged(f, 1);
    ASSERT_EQ(IOResult(), 0);
    BlockWrite(f, "new", 3);
    // Runs once the name has been found free and the data written, so the commit is the first call
    // that can notice the new entry.
    c.Make();
    if (c.New) {
      CommitStagedNew(f);
    } else {
      CommitStaged(f);
    }
    EXPECT_EQ(IOResult(), c.Code);
    // Refused or not, the commit leaves the variable closed, so no Close follows.
    EXPECT_EQ(f.State, FileState::Closed);
    std::vector<std::string> shown;
    for (const std::string& e : Entries()) {
      // Links are sorted out first, since the one to "gone" would otherwise be read as a file that
      // is not there.
      if (fs::is_symlink(e)) {
        shown.push_back(e + "->" + LinkOf(e));
      } else if (fs::is_directory(e)) {
        shown.push_back(e + "/");
      } else {
        shown.push_back(e + "=" + ReadHostFile(e));
      }
    }
    // The comparison also shows that no staged file is left after a refusal, as it would be one
    // entry too many.
    EXPECT_EQ(shown, c.After);
  }
}

TEST_F(DosStaged, CommitOfAnOrdinaryFileIsRefused) {
  pc::IoCheckingScope unchecked(false);
  FileRec f;
  Assign(f, "plain.bin");
  Rewrite(f, 1);
  // The variable was opened by Rewrite, so there is no staged file to put in place and the call
  // must fail.
  CommitStaged(f);
  // Read before the Close, which a pending result would skip.
  EXPECT_EQ(IOResult(), pc::DosInvalidFunction);
  Close(f);
}

}  // namespace
