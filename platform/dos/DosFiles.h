#pragma once
// The run time's and DOS's file services, on POSIX: file variables with
// records of a fixed size, the I/O result and I/O checking, the directory
// search with DOS wildcards, and the split of a file specification.
//
// How errors work
// - Every failure is a DOS error code (2 file not found, 3 path not found,
//   4 too many open files, 5 access denied, 80 file exists ...) or a run-time
//   code (100 disk read error, 101 disk write error, 103 file not open),
//   mapped from errno through one table (DosErrorFromErrno).
// - A failed file-variable operation stores its code as the pending I/O
//   result. IOResult() returns it and clears it. While a result is pending,
//   every file-variable operation is skipped (does nothing, reads nothing,
//   leaves the file as it was), as on the run time this models: one failure
//   must be read before file work goes on.
// - I/O checking is on by default. With checking on, a pending result at the
//   end of an operation ends the program with RunError(code): the exit chain
//   runs and "Runtime error N at SSSS:OOOO." is reported. With checking off
//   (pc::SetIoChecking(false), or an IoCheckingScope) the caller reads
//   IOResult() itself:
//       pc::IoCheckingScope unchecked(false);
//       Rewrite(f, 10);
//       if (IOResult() != 0) return;  // nothing was created or emptied
// - A failed open or create leaves the variable closed; a record size of 0
//   is refused with 1 (invalid function).
// - Only regular files open. A FIFO, a device or a socket of the name (or
//   behind a symlink of it) is refused with 2, as a missing file is, without
//   being opened, and no open waits for a peer: so no read or write of a
//   file variable can block without bound.
// - The directory search, FileExists and FSplit never touch the I/O result:
//   FindFirst and FindNext answer with a DOS code (also left in DosError).
//
// Paths may use '\' or '/' between their parts; '\' is taken as '/'. There
// are no drives: "C:" is an ordinary part of a name, and only the split of a
// specification treats ':' as the end of a directory part.
//
// Every call that reaches the disk is a platform boundary, so interrupts go on
// being served during disk work.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Access that Reset asks for: 0 read only, 1 write only, 2 read and write.
inline constexpr uint8_t FileModeReadOnly = 0;
inline constexpr uint8_t FileModeWriteOnly = 1;
inline constexpr uint8_t FileModeReadWrite = 2;
extern uint8_t FileMode;  // 2 at start, as on the run time

inline constexpr uint16_t DefaultRecSize = 128;

enum class FileState : uint8_t { Closed, Open };

// A file variable: the name bound by Assign, the open descriptor and the
// record size of the open file. Position and length count in records.
struct FileRec {
  std::string Name;
  int Handle = -1;
  FileState State = FileState::Closed;
  uint8_t Access = FileModeReadWrite;  // as opened: a FileMode value
  uint16_t RecSize = DefaultRecSize;
  // A staged write (RewriteStaged): the host path written to, and that of
  // the file it replaces once whole. Empty otherwise.
  std::string StagedPath;
  std::string StagedTarget;
};

// Binds a name; a file still open under the variable is closed first.
void Assign(FileRec& f, std::string_view name);
// Creates the file, or empties it if it exists, for reading and writing.
// A read-only file (no write permission bit at all) is refused with 5.
void Rewrite(FileRec& f, uint16_t recSize = DefaultRecSize);
// Creates the file only if no directory entry of that name exists, not even
// a symlink, dangling or not; never follows one. Otherwise 80 (file exists).
void RewriteNew(FileRec& f, uint16_t recSize = DefaultRecSize);
// Opens an existing file with the access FileMode names. Asking write access
// to a read-only file is refused with 5; directories are refused with 5.
void Reset(FileRec& f, uint16_t recSize = DefaultRecSize);
// Reads up to count records. With result: the number of whole records read;
// fewer than count is no error (end of file). Without result: fewer than
// count is error 100. The position moves by the bytes read.
void BlockRead(FileRec& f, void* buf, uint32_t count, uint32_t* result = nullptr);
// Writes count records. With result: the number written; a full disk stops
// early without an error. Without result: fewer than count is error 101.
void BlockWrite(FileRec& f, const void* buf, uint32_t count, uint32_t* result = nullptr);
// One record of RecSize bytes, for files of fixed records; a short read is
// error 100, a short write error 101.
void ReadRecord(FileRec& f, void* rec);
void WriteRecord(FileRec& f, const void* rec);
// To record number recordNo (from 0); beyond the end is allowed.
void Seek(FileRec& f, int64_t recordNo);
// Sets the file's length to the position: cuts it, or lengthens it with
// zero bytes after a Seek beyond the end.
void Truncate(FileRec& f);
// Length in whole records; -1 when it cannot be had (the I/O result says why).
int64_t FileSizeOf(FileRec& f);
// Position in records; -1 when it cannot be had.
int64_t FilePos(FileRec& f);
// Sets the open file's time of last change (DOS's call 0x5701, in the
// host's seconds since 1970, UTC, as a directory entry's HostTime holds
// them, not packed to two seconds); the time of last access stays. Not
// open: 103. A later write moves the time on again.
void SetFTime(FileRec& f, int64_t unixSeconds);
// Closes the file; the variable keeps its name. Not open: 103.
void Close(FileRec& f);
// Deletes the file of the variable's name. A read-only file is refused (5).
// Of a staged write, only the staged file is deleted; the target stays.
void Erase(FileRec& f);

// A staged write (not a DOS call): a file that replaces the one of its name
// only once it is whole, so that a write that fails or never ends leaves
// what was there untouched.
// RewriteStaged follows the name through symlinks to the file they end at
// (which need not exist). An existing target must be a regular file that is
// not read-only, or the call is refused as Rewrite refuses it (2, 5) and
// nothing changes. The writes go to a new hidden file beside the target
// (".NAME.zuvuve-XXXXXX", with the target's permission bits, or 0666 less
// the umask for a new file); the target is not touched.
void RewriteStaged(FileRec& f, uint16_t recSize = DefaultRecSize);
// Closes the staged file if it is open and renames it over the target in one
// step: the name, and every symlink to it, then gives the new content. On a
// failure the staged file is deleted and the target is as it was. Not a
// staged write: 1.
void CommitStaged(FileRec& f);
// As CommitStaged, for a staged write to a name that was free: the staged
// file takes the name only if no entry stands there now. One that appeared
// meanwhile, whatever it is, stays untouched; the staged file is deleted and
// the call fails with 80.
void CommitStagedNew(FileRec& f);

// Returns the pending I/O result and clears it; 0 when the last operations
// succeeded.
uint16_t IOResult();

// True when any directory entry of that name exists, whatever it is: a file,
// a directory, a device, a symlink even when it points nowhere.
bool FileExists(std::string_view name);

// The directory part of a specification (everything up to and including the
// last '\', '/' or ':', possibly empty) and the name after it.
struct SplitSpec {
  std::string Dir;
  std::string Name;
  friend bool operator==(const SplitSpec&, const SplitSpec&) = default;
};
SplitSpec FSplit(std::string_view spec);

// Directory entry attributes as DOS reports them. A name starting with '.' is
// hidden; devices, pipes and sockets are system entries; an entry with no
// write permission bit is read-only.
namespace FileAttr {
inline constexpr uint8_t ReadOnly = 0x01;
inline constexpr uint8_t Hidden = 0x02;
inline constexpr uint8_t SysFile = 0x04;
inline constexpr uint8_t VolumeId = 0x08;
inline constexpr uint8_t Directory = 0x10;
inline constexpr uint8_t Archive = 0x20;
inline constexpr uint8_t AnyFile = 0x3F;
}  // namespace FileAttr

// One match of a directory search, and the search's own state.
struct SearchRec {
  uint8_t Attr = 0;
  int32_t Time = 0;   // packed DOS date and time of the last change
  int64_t HostTime = 0;  // the same change in the host's seconds since 1970 (UTC)
  uint32_t Size = 0;  // bytes; larger files show 0xFFFFFFFF
  std::string Name;   // as on disk, without the directory part
  // The search: what goes before a name to make its host path, and the
  // names still to look at, in order.
  std::string HostPrefix;
  std::vector<std::string> Candidates;
  size_t Next = 0;
  uint8_t Wanted = 0;
};

extern uint16_t DosError;  // the last directory search's answer

// The first entry matching spec (directory part + wildcard name, see FSplit).
// Ordinary entries always match; hidden, system and directory entries only
// when attr includes that bit; read-only and archive entries always. Matches
// come in byte order of their names. 0: found; 18: no (more) match; 3: the
// directory cannot be read.
uint16_t FindFirst(std::string_view spec, uint8_t attr, SearchRec& s);
uint16_t FindNext(SearchRec& s);

namespace pc {

// I/O checking ({$I+} / {$I-}); returns the previous setting.
bool SetIoChecking(bool on);
bool IoChecking();

// Sets I/O checking for a scope and puts the previous setting back after it.
class IoCheckingScope {
 public:
  explicit IoCheckingScope(bool on) : previous_(SetIoChecking(on)) {}
  ~IoCheckingScope() { SetIoChecking(previous_); }
  IoCheckingScope(const IoCheckingScope&) = delete;
  IoCheckingScope& operator=(const IoCheckingScope&) = delete;

 private:
  bool previous_;
};

// DOS and run-time codes used by the file services.
inline constexpr uint16_t DosInvalidFunction = 1;
inline constexpr uint16_t DosFileNotFound = 2;
inline constexpr uint16_t DosPathNotFound = 3;
inline constexpr uint16_t DosTooManyOpenFiles = 4;
inline constexpr uint16_t DosAccessDenied = 5;
inline constexpr uint16_t DosInvalidHandle = 6;
inline constexpr uint16_t DosNotEnoughMemory = 8;
inline constexpr uint16_t DosInvalidAccess = 12;
inline constexpr uint16_t DosNoMoreFiles = 18;
inline constexpr uint16_t DosFileExists = 80;
inline constexpr uint16_t DiskReadError = 100;
inline constexpr uint16_t DiskWriteError = 101;
inline constexpr uint16_t FileNotOpen = 103;

// The code for errno err; errnos the table does not know give fallback.
uint16_t DosErrorFromErrno(int err, uint16_t fallback);
// A short English text for a code, for messages to the user.
const char* DosErrorText(uint16_t code);
// Why a write with a result count took fewer records than given: the
// code's text, or, with no code pending, "Disk full" (a full disk stops
// such a write early without an error).
const char* ShortWriteText(uint16_t code);

// The host path of a DOS-style name: every '\' becomes '/'.
std::string HostPath(std::string_view name);

// Whole-name match with '*' (any run, empty too) and '?' (one character),
// letters compared without regard to case. A pattern ending in ".*" also
// matches the name that has no extension, as DOS does with "*.*" and "FOO.*".
bool WildcardMatch(std::string_view pattern, std::string_view name);

// Packed DOS date and time (date in the high word) of a host time, in local
// time; before 1980 gives 1980-01-01 00:00:00, after 2107 the last second of
// 2107.
int32_t PackDosTime(int64_t unixSeconds);

// Back to the state at start: no pending result, checking on, FileMode 2,
// DosError 0. For tests.
void FilesReset();

// A file being written that must not be left behind, half written, when the
// program ends in the middle (a signal, a runtime error): from EraseAtExit
// until ForgetAtExit, the run time's exit chain closes and deletes it. The
// file variable must live that long.
void EraseAtExit(FileRec& f);
void ForgetAtExit(FileRec& f);
void ResetEraseAtExit();  // for tests: nothing registered, nothing installed

}  // namespace pc
