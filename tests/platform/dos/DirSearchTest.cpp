/*
 * Checks the directory search from its parts up to whole searches on a scratch directory. A spec
 * is split into a directory part and a pattern, the pattern is matched against entry names without
 * regard to case, and FindFirst and FindNext then step through the matches, filling one SearchRec
 * per step. Each step answers with a DOS code that is also left in DosError, while IOResult stays
 * untouched. Sizes, attributes and packed times come from real host files, so the tests set modes
 * and timestamps themselves.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/DosFiles.h"
#include "tests/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

// Runs a search to its end and collects the names in the order found. Any code but 0 ends the
// loop, so a missing directory gives the same empty list as no match; tests that care about the
// difference call FindFirst themselves.
std::vector<std::string> AllMatches(const std::string& spec, uint8_t attr) {
  std::vector<std::string> names;
  SearchRec s;
  for (uint16_t rc = FindFirst(spec, attr, s); rc == 0; rc = FindNext(s)) names.push_back(s.Name);
  return names;
}

// Local time is UTC for the length of a scope, so packed times are known.
class UtcScope {
 public:
  UtcScope() {
    if (const char* tz = getenv("TZ")) previous_ = tz;
    setenv("TZ", "UTC0", 1);
    // The C library takes over a changed TZ for certain only when tzset is called, so both the
    // change and the way back need it.
    tzset();
  }
  ~UtcScope() {
    if (previous_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", previous_.c_str(), 1);
    }
    tzset();
  }
  // A copy would put the old zone back a second time, at the end of its own scope.
  UtcScope(const UtcScope&) = delete;
  UtcScope& operator=(const UtcScope&) = delete;

 private:
  std::string previous_;
};

// Two rules go beyond plain globbing: "*.*" also matches a name without a dot, and "FOO.*" matches
// "foo" as if it ended in a dot, yet not "foobar". A '?' needs exactly one character, so "a?c"
// refuses "ac".
TEST(Wildcards, MatchWholeNamesWithoutRegardToCase) {
  struct Case {
    const char* Pattern;
    const char* Name;
    bool Matches;
  };
  const Case cases[] = {
      {"*.TXT", "a.txt", true},
      {"*.txt", "README.TXT", true},
      {"*.TXT", "a.txt.bak", false},
      {"*.TXT", "atxt", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "abbc", false},
      {"?", "", false},
      {"*", "", true},
      {"*", "anything.at.all", true},
      {"*b*", "abc", true},
      {"*b*", "ac", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"**.bin", "x.BIN", true},
      {"data", "DATA", true},
      {"data", "data1", false},
      {"*.*", "readme", true},
      {"*.*", "a.b", true},
      {"FOO.*", "foo", true},
      {"FOO.*", "foo.c", true},
      {"FOO.*", "foobar", false},
      {"*.?", "a.c", true},
      {"*.?", "a.cc", false},
      {"", "a", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc::WildcardMatch(c.Pattern, c.Name), c.Matches)
        << "pattern \"" << c.Pattern << "\", name \"" << c.Name << "\"";
  }
}

// The last of backslash, slash and colon ends the directory part and stays in it, so Dir + Name
// always gives the spec back: "a\b/c:d" becomes "a\b/c:" and "d".
TEST(SpecSplit, DirectoryPartEndsAtTheLastSeparatorOrColon) {
  struct Case {
    const char* Spec;
    SplitSpec Parts;
  };
  const Case cases[] = {
      {"C:\\OUT\\*.TXT", {"C:\\OUT\\", "*.TXT"}},
      {"a/b/*.bin", {"a/b/", "*.bin"}},
      {"README.TXT", {"", "README.TXT"}},
      {"C:FOO.TXT", {"C:", "FOO.TXT"}},
      {"dir\\", {"dir\\", ""}},
      {"dir/", {"dir/", ""}},
      {"a\\b/c:d", {"a\\b/c:", "d"}},
      {"", {"", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FSplit(c.Spec), c.Parts) << c.Spec;
  }
}

class DirSearch : public testsupport::ScratchDirTest {
 protected:
  // A directory of every kind of entry the search must tell apart.
  void MakeMixedDirectory() {
    for (const char* name : {"b.txt", "A.TXT", "c.Txt", "readme", "data.bin", ".hidden.txt"}) {
      WriteHostFile(name, name);
    }
    WriteHostFile("ro.txt", "read only");
    // Without write permission the file carries the read-only attribute, but it is listed whether
    // or not the search asks for that attribute.
    chmod("ro.txt", 0444);
    fs::create_directory("sub.txt");
    // The FIFO shows up only when SysFile is asked for, the subdirectory only with Directory.
    ASSERT_EQ(mkfifo("pipe.txt", 0644), 0);
    // A link to nothing is listed by none of the searches below, while a link to a regular file
    // counts as an ordinary file.
    fs::create_symlink("nowhere", "dead.txt");
    fs::create_symlink("b.txt", "link.txt");
  }
};

// The attribute adds kinds of entries to the ordinary files and never narrows the list, so Hidden
// gives ".hidden.txt" and all the plain files too. Names keep the case they have on disk: "README"
// finds "readme".
TEST_F(DirSearch, MatchesOrdinaryFilesInNameOrder) {
  MakeMixedDirectory();
  struct Case {
    const char* Spec;
    uint8_t Attr;
    std::vector<std::string> Names;
  };
  const Case cases[] = {
      {"*.txt", 0, {"A.TXT", "b.txt", "c.Txt", "link.txt", "ro.txt"}},
      {"*.TXT",
       FileAttr::Archive | FileAttr::ReadOnly,
       {"A.TXT", "b.txt", "c.Txt", "link.txt", "ro.txt"}},
      {"?.txt", 0, {"A.TXT", "b.txt", "c.Txt"}},
      {"*.txt", FileAttr::Hidden, {".hidden.txt", "A.TXT", "b.txt", "c.Txt", "link.txt", "ro.txt"}},
      {"*.txt", FileAttr::Directory, {"A.TXT", "b.txt", "c.Txt", "link.txt", "ro.txt", "sub.txt"}},
      {"*.txt", FileAttr::SysFile, {"A.TXT", "b.txt", "c.Txt", "link.txt", "pipe.txt", "ro.txt"}},
      {"README", 0, {"readme"}},
      {"*.*", 0, {"A.TXT", "b.txt", "c.Txt", "data.bin", "link.txt", "readme", "ro.txt"}},
      {"*.doc", FileAttr::AnyFile, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AllMatches(c.Spec, c.Attr), c.Names) << c.Spec << " attr " << int{c.Attr};
  }
}

TEST_F(DirSearch, NoMatchAndMissingDirectoryAnswerWithDosCodes) {
  WriteHostFile("a.bin", "x");
  SearchRec s;
  EXPECT_EQ(FindFirst("*.txt", 0, s), pc::DosNoMoreFiles);
  EXPECT_EQ(DosError, pc::DosNoMoreFiles);
  EXPECT_EQ(FindFirst("nodir\\*.bin", 0, s), pc::DosPathNotFound);
  EXPECT_EQ(DosError, pc::DosPathNotFound);
  // A regular file in the place of a directory is a bad path, not an empty directory.
  EXPECT_EQ(FindFirst("a.bin\\*", 0, s), pc::DosPathNotFound);
  ASSERT_EQ(FindFirst("*.bin", 0, s), 0);
  EXPECT_EQ(DosError, 0);
  EXPECT_EQ(FindNext(s), pc::DosNoMoreFiles);
  EXPECT_EQ(FindNext(s), pc::DosNoMoreFiles) << "the end stays the end";
  EXPECT_EQ(IOResult(), 0) << "the search leaves the I/O result alone";
}

TEST_F(DirSearch, DirectoryPartWithEitherSeparatorGivesBareNames) {
  // On the host "C:" is just a directory name, so the DOS path leads below the scratch directory.
  fs::create_directories("C:/OUT");
  WriteHostFile("C:/OUT/one.txt", "1");
  WriteHostFile("C:/OUT/two.TXT", "22");
  WriteHostFile("C:/OUT/skip.bin", "333");
  for (const char* spec : {"C:\\OUT\\*.TXT", "C:/OUT/*.txt", "./C:/OUT\\*.Txt"}) {
    EXPECT_EQ(AllMatches(spec, 0), (std::vector<std::string>{"one.txt", "two.TXT"})) << spec;
  }
  // Directory part + name opens the file that was found.
  SearchRec s;
  ASSERT_EQ(FindFirst("C:\\OUT\\*.TXT", 0, s), 0);
  FileRec f;
  Assign(f, FSplit("C:\\OUT\\*.TXT").Dir + s.Name);
  FileMode = FileModeReadOnly;
  Reset(f, 1);
  EXPECT_EQ(FileSizeOf(f), s.Size);
  Close(f);
}

TEST_F(DirSearch, ColonWithoutSeparatorIsPartOfTheNamesInTheCurrentDirectory) {
  WriteHostFile("C:FOO.TXT", "drive-relative");
  WriteHostFile("FOO.TXT", "plain");
  SearchRec s;
  ASSERT_EQ(FindFirst("C:*.TXT", 0, s), 0);
  EXPECT_EQ(s.Name, "FOO.TXT");
  // Both files could give the bare name FOO.TXT; the size tells them apart, 14 bytes for
  // "drive-relative" against 5 for "plain".
  EXPECT_EQ(s.Size, 14u) << "the entry found is C:FOO.TXT, the one Dir + Name opens";
  EXPECT_EQ(FindNext(s), pc::DosNoMoreFiles);
}

TEST_F(DirSearch, EntryGivesSizeAttributesAndPackedTime) {
  const UtcScope utc;
  WriteHostFile("sized.bin", std::string(1500, 's'));
  const struct timespec times[2] = {{1797732185, 0}, {1797732185, 0}};  // 2026-12-20 02:03:05
  ASSERT_EQ(utimensat(AT_FDCWD, "sized.bin", times, 0), 0);
  WriteHostFile("ro.bin", "r");
  chmod("ro.bin", 0444);
  fs::create_directory("dir.bin");

  SearchRec s;
  ASSERT_EQ(FindFirst("sized.bin", 0, s), 0);
  EXPECT_EQ(s.Size, 1500u);
  // High word: (2026 - 1980) << 9 | 12 << 5 | 20 = 0x5D94. Low word: 2 << 11 | 3 << 5 | 5 / 2 =
  // 0x1062; the odd second is lost, because DOS stores seconds in steps of two.
  EXPECT_EQ(static_cast<uint32_t>(s.Time), 0x5D941062u);
  EXPECT_EQ(s.Attr, FileAttr::Archive);
  ASSERT_EQ(FindFirst("ro.bin", 0, s), 0);
  EXPECT_EQ(s.Attr, FileAttr::Archive | FileAttr::ReadOnly);
  ASSERT_EQ(FindFirst("dir.bin", FileAttr::Directory, s), 0);
  EXPECT_EQ(s.Attr, FileAttr::Directory);
  EXPECT_EQ(s.Size, 0u);
}

TEST_F(DirSearch, EntryIsReadWhenItsStepComes) {
  WriteHostFile("a.bin", "1");
  WriteHostFile("b.bin", "1");
  WriteHostFile("c.bin", "1");
  SearchRec s;
  ASSERT_EQ(FindFirst("*.bin", 0, s), 0);
  EXPECT_EQ(s.Name, "a.bin");
  // Both changes come after FindFirst, so the new size of 5 shows that an entry's data is fetched
  // at its own step and not kept from the start.
  WriteHostFile("b.bin", "grown");
  fs::remove("c.bin");
  ASSERT_EQ(FindNext(s), 0);
  EXPECT_EQ(s.Name, "b.bin");
  EXPECT_EQ(s.Size, 5u);
  EXPECT_EQ(FindNext(s), pc::DosNoMoreFiles) << "a file gone since FindFirst is not reported";
}

// Times outside 1980 to 2107 take the nearest end of the range. The lowest date word is 1 << 5 | 1
// = 0x0021, since month and day count from 1; the highest is 127 << 9 | 12 << 5 | 31 = 0xFF9F.
TEST(PackedDosTime, DateInHighWordTimeInLowWordClampedToDosRange) {
  const UtcScope utc;
  struct Case {
    int64_t Unix;
    uint32_t Packed;
  };
  const Case cases[] = {
      {315532800, 0x00210000},    // 1980-01-01 00:00:00
      {0, 0x00210000},            // 1970: before DOS time
      {1797732185, 0x5D941062},   // 2026-12-20 02:03:05, seconds halved
      {4354819199, 0xFF9FBF7D},   // 2107-12-31 23:59:59
      {4354819200, 0xFF9FBF7D},   // 2108: after DOS time
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<uint32_t>(pc::PackDosTime(c.Unix)), c.Packed) << c.Unix;
  }
}

}  // namespace
