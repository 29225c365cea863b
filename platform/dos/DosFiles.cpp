// File variables on POSIX descriptors, with the run time's pending I/O result
// and I/O checking (see platform/DosFiles.h).
#include "platform/dos/DosFiles.h"

#include "platform/dos/DosFileCalls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "platform/Machine.h"
#include "platform/dos/RunTime.h"

uint8_t FileMode = FileModeReadWrite;

namespace {

using namespace pc;
using namespace pc::filecalls;

constexpr mode_t AnyWritePermission = S_IWUSR | S_IWGRP | S_IWOTH;

uint16_t inOutRes = 0;
bool ioChecking = true;

}  // namespace

namespace pc::filecalls {

// Every operation starts here: the boundary, then whether it may run at all
// (not while an earlier result is pending).
bool Begin() {
  TheMachine().NoteActivity();  // disk work is no idle poll
  TheMachine().Boundary();
  return inOutRes == 0;
}

void Fail(uint16_t code) {
  if (inOutRes == 0) inOutRes = code;
}

void FailErrno(uint16_t fallback) { Fail(DosErrorFromErrno(errno, fallback)); }

// And ends here: with checking on, a pending result ends the program.
void Check() {
  if (!ioChecking || inOutRes == 0) return;
  const uint16_t code = inOutRes;
  inOutRes = 0;
  RunError(code);
}

// DOS's read-only attribute: nobody may write, root included.
bool IsReadOnly(const struct stat& st) { return (st.st_mode & AnyWritePermission) == 0; }

// ENOENT is "path not found" when the directory itself is missing.
uint16_t OpenErrorCode(int err, const std::string& path) {
  if (err == ENOENT) {
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
      struct stat st {};
      const std::string dir = path.substr(0, slash);
      if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return DosPathNotFound;
    }
  }
  return DosErrorFromErrno(err, DosAccessDenied);
}

// Never blocks: a FIFO or a device that slips in after the test of the
// entry opens at once (or fails) and is then refused by its status.
int OpenRetrying(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Only regular files are files here. Anything else (a FIFO, a device, a
// socket) answers as a missing file does, before it is opened at all, so
// that an open has no side effect and no read or write can wait for ever.
bool RefusedEntry(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return false;
  Fail(DosFileNotFound);
  return true;
}

// The status of a descriptor just opened must be a regular file, and it
// reads and writes blocking from then on. On failure it is closed again.
bool RegularOpened(int fd, struct stat& st) {
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    Fail(DosFileNotFound);
    return false;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    FailErrno(DosAccessDenied);
    close(fd);
    return false;
  }
  return true;
}

void CloseIfOpen(FileRec& f) {
  if (f.State != FileState::Open) return;
  close(f.Handle);
  f.Handle = -1;
  f.State = FileState::Closed;
}

bool ValidRecSize(uint16_t recSize) {
  if (recSize != 0) return true;
  Fail(DosInvalidFunction);
  return false;
}

void Opened(FileRec& f, int fd, uint8_t access, uint16_t recSize) {
  f.Handle = fd;
  f.State = FileState::Open;
  f.Access = access;
  f.RecSize = recSize;
}

// The status of a descriptor just opened; on failure it is closed again.
bool StatOpened(int fd, struct stat& st) {
  if (fstat(fd, &st) == 0) return true;
  FailErrno(DosAccessDenied);
  close(fd);
  return false;
}

}  // namespace pc::filecalls

namespace {

// Opens for reading and writing, creating the file; exclusive: only a name
// with no directory entry at all, never through a symlink.
void Create(FileRec& f, uint16_t recSize, bool exclusive) {
  CloseIfOpen(f);
  if (!ValidRecSize(recSize)) return;
  const std::string path = HostPath(f.Name);
  if (!exclusive && RefusedEntry(path)) return;
  const int flags = O_RDWR | O_CREAT | (exclusive ? O_EXCL | O_NOFOLLOW : 0);
  const int fd = OpenRetrying(path, flags, NewFilePermissions);
  if (fd < 0) {
    Fail(OpenErrorCode(errno, path));
    return;
  }
  struct stat st {};
  if (!StatOpened(fd, st) || !RegularOpened(fd, st)) return;
  // Checked before emptying, so that a read-only file keeps its content.
  if (IsReadOnly(st)) {
    close(fd);
    Fail(DosAccessDenied);
    return;
  }
  if (st.st_size != 0 && ftruncate(fd, 0) != 0) {
    FailErrno(DiskWriteError);
    close(fd);
    return;
  }
  Opened(f, fd, FileModeReadWrite, recSize);
}

void Open(FileRec& f, uint16_t recSize) {
  CloseIfOpen(f);
  if (!ValidRecSize(recSize)) return;
  constexpr int AccessFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
  const uint8_t access = FileMode;
  if (access > FileModeReadWrite) {
    Fail(DosInvalidAccess);
    return;
  }
  const std::string path = HostPath(f.Name);
  if (RefusedEntry(path)) return;
  const int fd = OpenRetrying(path, AccessFlags[access]);
  if (fd < 0) {
    Fail(OpenErrorCode(errno, path));
    return;
  }
  struct stat st {};
  if (!StatOpened(fd, st)) return;
  const bool writing = access != FileModeReadOnly;
  if (S_ISDIR(st.st_mode) || (writing && S_ISREG(st.st_mode) && IsReadOnly(st))) {
    close(fd);
    Fail(DosAccessDenied);
    return;
  }
  if (!RegularOpened(fd, st)) return;
  Opened(f, fd, access, recSize);
}

bool IsOpen(const FileRec& f) {
  if (f.State == FileState::Open) return true;
  Fail(FileNotOpen);
  return false;
}

bool MayRead(const FileRec& f) {
  if (!IsOpen(f)) return false;
  if (f.Access != FileModeWriteOnly) return true;
  Fail(DosAccessDenied);
  return false;
}

bool MayWrite(const FileRec& f) {
  if (!IsOpen(f)) return false;
  if (f.Access != FileModeReadOnly) return true;
  Fail(DosAccessDenied);
  return false;
}

// Reads until size bytes or the end of the file; -1 on an error.
int64_t ReadFully(int fd, uint8_t* p, uint64_t size) {
  uint64_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<uint64_t>(n);
  }
  return static_cast<int64_t>(done);
}

// A full disk ends the write early, as DOS reports it: a short count.
bool DiskFull(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

// Writes size bytes unless the disk fills; -1 on any other error.
int64_t WriteFully(int fd, const uint8_t* p, uint64_t size) {
  uint64_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && DiskFull(errno)) break;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<uint64_t>(n);
  }
  return static_cast<int64_t>(done);
}

void ReadRecords(FileRec& f, void* buf, uint32_t count, uint32_t* result) {
  if (!MayRead(f)) return;
  const uint64_t bytes = uint64_t{count} * f.RecSize;
  const int64_t got = ReadFully(f.Handle, static_cast<uint8_t*>(buf), bytes);
  if (got < 0) {
    FailErrno(DiskReadError);
    return;
  }
  const auto records = static_cast<uint32_t>(static_cast<uint64_t>(got) / f.RecSize);
  if (result != nullptr) {
    *result = records;
  } else if (records < count) {
    Fail(DiskReadError);
  }
}

void WriteRecords(FileRec& f, const void* buf, uint32_t count, uint32_t* result) {
  if (!MayWrite(f)) return;
  const uint64_t bytes = uint64_t{count} * f.RecSize;
  const int64_t put = WriteFully(f.Handle, static_cast<const uint8_t*>(buf), bytes);
  if (put < 0) {
    FailErrno(DiskWriteError);
    return;
  }
  const auto records = static_cast<uint32_t>(static_cast<uint64_t>(put) / f.RecSize);
  if (result != nullptr) {
    *result = records;
  } else if (records < count) {
    Fail(DiskWriteError);
  }
}

}  // namespace

void Assign(FileRec& f, std::string_view name) {
  CloseIfOpen(f);
  f = FileRec{};
  f.Name = std::string(name);
}

void Rewrite(FileRec& f, uint16_t recSize) {
  if (Begin()) Create(f, recSize, false);
  Check();
}

void RewriteNew(FileRec& f, uint16_t recSize) {
  if (Begin()) Create(f, recSize, true);
  Check();
}

void Reset(FileRec& f, uint16_t recSize) {
  if (Begin()) Open(f, recSize);
  Check();
}

void BlockRead(FileRec& f, void* buf, uint32_t count, uint32_t* result) {
  if (result != nullptr) *result = 0;
  if (Begin()) ReadRecords(f, buf, count, result);
  Check();
}

void BlockWrite(FileRec& f, const void* buf, uint32_t count, uint32_t* result) {
  if (result != nullptr) *result = 0;
  if (Begin()) WriteRecords(f, buf, count, result);
  Check();
}

void ReadRecord(FileRec& f, void* rec) {
  if (Begin()) ReadRecords(f, rec, 1, nullptr);
  Check();
}

void WriteRecord(FileRec& f, const void* rec) {
  if (Begin()) WriteRecords(f, rec, 1, nullptr);
  Check();
}

void Seek(FileRec& f, int64_t recordNo) {
  if (Begin() && IsOpen(f)) {
    if (recordNo < 0 || recordNo > std::numeric_limits<off_t>::max() / f.RecSize) {
      Fail(DosInvalidFunction);
    } else if (lseek(f.Handle, static_cast<off_t>(recordNo * f.RecSize), SEEK_SET) < 0) {
      FailErrno(DosInvalidFunction);
    }
  }
  Check();
}

void Truncate(FileRec& f) {
  if (Begin() && MayWrite(f)) {
    const off_t position = lseek(f.Handle, 0, SEEK_CUR);
    if (position < 0 || ftruncate(f.Handle, position) != 0) FailErrno(DiskWriteError);
  }
  Check();
}

int64_t FileSizeOf(FileRec& f) {
  int64_t records = -1;
  if (Begin() && IsOpen(f)) {
    struct stat st {};
    if (fstat(f.Handle, &st) != 0) {
      FailErrno(DiskReadError);
    } else {
      records = static_cast<int64_t>(st.st_size) / f.RecSize;
    }
  }
  Check();
  return records;
}

int64_t FilePos(FileRec& f) {
  int64_t records = -1;
  if (Begin() && IsOpen(f)) {
    const off_t position = lseek(f.Handle, 0, SEEK_CUR);
    if (position < 0) {
      FailErrno(DiskReadError);
    } else {
      records = static_cast<int64_t>(position) / f.RecSize;
    }
  }
  Check();
  return records;
}

void SetFTime(FileRec& f, int64_t unixSeconds) {
  if (Begin() && IsOpen(f)) {
    const timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT},
                               {.tv_sec = static_cast<time_t>(unixSeconds), .tv_nsec = 0}};
    if (futimens(f.Handle, times) != 0) FailErrno(DiskWriteError);
  }
  Check();
}

void Close(FileRec& f) {
  if (Begin() && IsOpen(f)) {
    // The descriptor is gone whatever close answers; an error there is a
    // write that did not reach the disk.
    const int rc = close(f.Handle);
    f.Handle = -1;
    f.State = FileState::Closed;
    if (rc != 0 && errno != EINTR) FailErrno(DiskWriteError);
  }
  Check();
}

void Erase(FileRec& f) {
  if (Begin() && !EraseStaged(f)) {
    const std::string path = HostPath(f.Name);
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && IsReadOnly(st)) {
      Fail(DosAccessDenied);
    } else if (unlink(path.c_str()) != 0) {
      Fail(OpenErrorCode(errno, path));
    }
  }
  Check();
}

uint16_t IOResult() {
  const uint16_t code = inOutRes;
  inOutRes = 0;
  return code;
}

namespace pc {

bool SetIoChecking(bool on) {
  const bool previous = ioChecking;
  ioChecking = on;
  return previous;
}

bool IoChecking() { return ioChecking; }

std::string HostPath(std::string_view name) {
  std::string path(name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

void FilesReset() {
  ResetEraseAtExit();
  inOutRes = 0;
  ioChecking = true;
  FileMode = FileModeReadWrite;
  DosError = 0;
}

}  // namespace pc
