// The directory search with DOS wildcards, the split of a specification, the
// existence test and packed DOS times (see platform/DosFiles.h).
//
// FindFirst reads the whole directory once, keeps the names that match the
// pattern, sorted, and then FindFirst and FindNext look at one name after the
// other: its entry is read only then, as DOS reads the next directory entry,
// so a size or time is as fresh as the step that reports it.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ctime>

#include "platform/dos/DosFiles.h"
#include "platform/Machine.h"

uint16_t DosError = 0;

namespace {

using namespace pc;

constexpr mode_t AnyWritePermission = S_IWUSR | S_IWGRP | S_IWOTH;
// Attributes an entry must be asked for to match.
constexpr uint8_t AskedForAttributes = FileAttr::Hidden | FileAttr::SysFile | FileAttr::Directory;
constexpr uint32_t LargestSize = 0xFFFFFFFF;

bool SameLetter(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

bool MatchWhole(std::string_view pattern, std::string_view name) {
  constexpr size_t None = std::string_view::npos;
  size_t p = 0;
  size_t n = 0;
  size_t starAt = None;  // the last '*' seen, and where its run began in name
  size_t runFrom = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      runFrom = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || SameLetter(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (starAt != None) {
      p = starAt + 1;  // let the '*' take one character more
      n = ++runFrom;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

uint8_t AttributesOf(std::string_view name, const struct stat& st) {
  uint8_t attr = 0;
  if (S_ISREG(st.st_mode)) {
    attr |= FileAttr::Archive;
  } else if (S_ISDIR(st.st_mode)) {
    attr |= FileAttr::Directory;
  } else {
    attr |= FileAttr::SysFile;
  }
  if (!name.empty() && name.front() == '.') attr |= FileAttr::Hidden;
  if ((st.st_mode & AnyWritePermission) == 0) attr |= FileAttr::ReadOnly;
  return attr;
}

// The packed date and time of a DOS directory entry: the date in the high
// word (years since 1980, month, day), the time in the low word (hours,
// minutes, seconds halved).
constexpr int DosFirstYear = 1980;
constexpr int DosLastYear = DosFirstYear + 127;
constexpr int YearShift = 9;
constexpr int MonthShift = 5;
constexpr int HourShift = 11;
constexpr int MinuteShift = 5;
constexpr int DateShift = 16;

struct CalendarTime {
  int Year, Month, Day, Hour, Minute, Second;
};

int32_t Pack(const CalendarTime& c) {
  const auto date = static_cast<uint32_t>(((c.Year - DosFirstYear) << YearShift) |
                                          (c.Month << MonthShift) | c.Day);
  const auto time = static_cast<uint32_t>((c.Hour << HourShift) | (c.Minute << MinuteShift) |
                                          (c.Second / 2));
  return static_cast<int32_t>((date << DateShift) | time);
}

uint16_t Answer(uint16_t code) {
  DosError = code;
  return code;
}

// The next candidate whose entry still exists and is of a kind asked for.
uint16_t Step(SearchRec& s) {
  while (s.Next < s.Candidates.size()) {
    const std::string& name = s.Candidates[s.Next++];
    const std::string path = s.HostPrefix + name;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) continue;  // gone, or a symlink to nothing
    const uint8_t attr = AttributesOf(name, st);
    if ((attr & AskedForAttributes & ~s.Wanted) != 0) continue;
    s.Attr = attr;
    s.Time = PackDosTime(st.st_mtim.tv_sec);
    s.HostTime = st.st_mtim.tv_sec;
    const auto bytes = static_cast<uint64_t>(st.st_size);
    s.Size = S_ISREG(st.st_mode) ? static_cast<uint32_t>(std::min<uint64_t>(bytes, LargestSize)) : 0;
    s.Name = name;
    return Answer(0);
  }
  return Answer(DosNoMoreFiles);
}

}  // namespace

SplitSpec FSplit(std::string_view spec) {
  const size_t end = spec.find_last_of("\\/:");
  if (end == std::string_view::npos) return {"", std::string(spec)};
  return {std::string(spec.substr(0, end + 1)), std::string(spec.substr(end + 1))};
}

uint16_t FindFirst(std::string_view spec, uint8_t attr, SearchRec& s) {
  TheMachine().NoteActivity();  // disk work is no idle poll
  TheMachine().Boundary();
  s = SearchRec{};
  s.Wanted = attr;
  const SplitSpec parts = FSplit(spec);
  // The directory to read is the host path up to its last '/'. What follows
  // it in the directory part (a "C:" with no separator after it) is a
  // literal start of every name there.
  const std::string dir = HostPath(parts.Dir);
  const size_t slash = dir.find_last_of('/');
  const std::string listed = slash == std::string::npos ? "." : dir.substr(0, slash + 1);
  const std::string namePrefix = slash == std::string::npos ? dir : dir.substr(slash + 1);
  s.HostPrefix = dir;

  DIR* d = opendir(listed.c_str());
  if (d == nullptr) return Answer(DosPathNotFound);
  while (const dirent* entry = readdir(d)) {
    const std::string_view onDisk = entry->d_name;
    if (!onDisk.starts_with(namePrefix)) continue;
    const std::string_view name = onDisk.substr(namePrefix.size());
    if (!name.empty() && WildcardMatch(parts.Name, name)) s.Candidates.emplace_back(name);
  }
  closedir(d);
  std::sort(s.Candidates.begin(), s.Candidates.end());
  return Step(s);
}

uint16_t FindNext(SearchRec& s) {
  TheMachine().NoteActivity();  // disk work is no idle poll
  TheMachine().Boundary();
  return Step(s);
}

bool FileExists(std::string_view name) {
  TheMachine().NoteActivity();  // disk work is no idle poll
  TheMachine().Boundary();
  if (name.empty()) return false;
  struct stat st {};
  return lstat(HostPath(name).c_str(), &st) == 0;
}

namespace pc {

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (MatchWhole(pattern, name)) return true;
  // "FOO.*" and "*.*" also take a name with no extension.
  constexpr std::string_view AnyExtension = ".*";
  return pattern.ends_with(AnyExtension) && name.find('.') == std::string_view::npos &&
         MatchWhole(pattern.substr(0, pattern.size() - AnyExtension.size()), name);
}

int32_t PackDosTime(int64_t unixSeconds) {
  const auto t = static_cast<time_t>(unixSeconds);
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) return Pack({DosFirstYear, 1, 1, 0, 0, 0});
  const int year = local.tm_year + 1900;
  if (year < DosFirstYear) return Pack({DosFirstYear, 1, 1, 0, 0, 0});
  if (year > DosLastYear) return Pack({DosLastYear, 12, 31, 23, 59, 59});
  return Pack({year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec});
}

}  // namespace pc
